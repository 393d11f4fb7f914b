// The relay between the page and the host. The shell injects it at document start into the top
// frame of app pages, in a script world of its own: page scripts cannot reach the message handler,
// and messages from any other frame are ignored. It carries texts and never looks inside them:
// a call's JSON text goes to the host as it is, the host's answer comes back as it is, and so
// does an event's JSON text.
(() => {
  "use strict";
  if (location.protocol !== "plenko:" || location.host !== "app") return;
  const handler = window.webkit.messageHandlers.plenko;
  const post = (msg) => window.postMessage(msg, "*");
  const text = (e) => (e && typeof e === "object" && "message" in e ? String(e.message) : String(e));

  window.addEventListener("message", (ev) => {
    if (ev.source !== window) return;
    const m = ev.data;
    if (!m || typeof m !== "object" || m.plenko !== "call" || typeof m.call !== "string") return;
    handler.postMessage(m.call).then(
      (answer) => post({ plenko: "reply", id: m.id, ok: true, value: answer }),
      (e) => post({ plenko: "reply", id: m.id, ok: false, error: text(e) }));
  });

  // The shell calls this with each event's JSON text, in the order the host sent them.
  globalThis.plenkoDeliver = (event) => post({ plenko: "event", event });
})();

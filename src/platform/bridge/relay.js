// The relay between the page and the host, injected by the shell at document start.
(() => {
  "use strict";
  // Runs in the top frame only, in a script world of its own: page scripts cannot reach the
  // message handler, and messages from any other frame are ignored.
  if (location.protocol !== "plenko:" || location.host !== "app") return;
  const handler = window.webkit.messageHandlers.plenko;
  const post = (msg) => window.postMessage(msg, "*");
  const text = (e) => (e && typeof e === "object" && "message" in e ? String(e.message) : String(e));
  window.addEventListener("message", (ev) => {
    if (ev.source !== window) return;
    const m = ev.data;
    if (!m || typeof m !== "object" || m.plenkoRuntime !== "call") return;
    let message;
    try {
      message = JSON.stringify({ method: String(m.method), args: m.args });
    } catch (e) {
      post({ plenkoHost: "reply", id: m.id, ok: false, error: text(e) });
      return;
    }
    handler.postMessage(message).then(
      (answer) => post({ plenkoHost: "reply", id: m.id, ok: true, value: answer }),
      (e) => post({ plenkoHost: "reply", id: m.id, ok: false, error: text(e) }));
  });
  // Events from the host arrive here and go on to the page's runtime.
  globalThis.plenkoDeliver = (name, data) => post({ plenkoHost: "event", name, data });
})();

// The page's side of the host binding, served to the page as a module: calls to the bound method
// and named events. A call travels to the host as the JSON text of {command, args}; its answer
// comes back as a JSON text; an event arrives as the JSON text of {name, payload}. The relay in
// the shell's own script world carries them between the window and the host.

// The one method the host binds, under this name.
const BOUND_METHOD = "plenko.App.Call";

const pending = new Map();
const listeners = new Map();
let nextId = 1;

function settle(reply) {
  const p = pending.get(reply.id);
  if (!p) return;
  pending.delete(reply.id);
  if (!reply.ok) {
    p.reject(new Error(reply.error));
    return;
  }
  try {
    p.resolve(reply.value === undefined || reply.value === null ? null : JSON.parse(reply.value));
  } catch (e) {
    p.reject(e);
  }
}

function deliver(text) {
  let event;
  try {
    event = JSON.parse(text);
    if (!event || typeof event !== "object") throw new TypeError("not an event object");
  } catch (e) {
    console.error("event: " + e);
    return;
  }
  for (const fn of [...(listeners.get(event.name) || [])]) {
    try {
      fn({ payload: event.payload });
    } catch (e) {
      console.error(e);
    }
  }
}

window.addEventListener("message", (ev) => {
  if (ev.source !== window) return;
  const m = ev.data;
  if (!m || typeof m !== "object") return;
  if (m.plenko === "reply") settle(m);
  else if (m.plenko === "event") deliver(m.event);
});

// Calls a bound host method by name with a command and its argument object; resolves with the
// host's answer, rejects with its error. A name the host has not bound fails here.
export function callByName(method, command, args) {
  return new Promise((resolve, reject) => {
    if (method !== BOUND_METHOD) throw new Error("未找到方法: " + method);
    const call = JSON.stringify({ command, args });
    const id = nextId++;
    pending.set(id, { resolve, reject });
    window.postMessage({ plenko: "call", id, call }, "*");
  });
}

// Registers a listener for a named event; each delivery hands it {payload}. Answers a function
// that removes it.
export function onEvent(name, fn) {
  if (!listeners.has(name)) listeners.set(name, new Set());
  listeners.get(name).add(fn);
  return () => listeners.get(name).delete(fn);
}

// The page's side of the host binding: calls to bound methods and named events.
const pending = new Map();
const listeners = new Map();
let nextId = 1;

window.addEventListener("message", (ev) => {
  if (ev.source !== window) return;
  const m = ev.data;
  if (!m || typeof m !== "object") return;
  if (m.plenkoHost === "reply") {
    const p = pending.get(m.id);
    if (!p) return;
    pending.delete(m.id);
    if (!m.ok) {
      p.reject(new Error(m.error));
      return;
    }
    try {
      p.resolve(m.value === undefined || m.value === null ? null : JSON.parse(m.value));
    } catch (e) {
      p.reject(e);
    }
  } else if (m.plenkoHost === "event") {
    let data;
    try {
      data = JSON.parse(m.data);
    } catch (e) {
      console.error("event " + m.name + ": " + e);
      return;
    }
    for (const fn of [...(listeners.get(m.name) || [])]) {
      try {
        fn({ name: m.name, data });
      } catch (e) {
        console.error(e);
      }
    }
  }
});

// Calls a bound host method by name; resolves with its answer, rejects with its error.
export function callByName(method, ...args) {
  return new Promise((resolve, reject) => {
    const id = nextId++;
    pending.set(id, { resolve, reject });
    window.postMessage({ plenkoRuntime: "call", id, method, args }, "*");
  });
}

// Registers a listener for a named event; answers a function that removes it.
export function onEvent(name, fn) {
  if (!listeners.has(name)) listeners.set(name, new Set());
  listeners.get(name).add(fn);
  return () => listeners.get(name).delete(fn);
}

#include "platform/bridge.h"

namespace plenko {

std::string appURL(std::string_view path) { return std::string(kAppOrigin) + std::string(path); }

bool isAppURL(std::string_view uri) {
  return uri.starts_with(kAppOrigin) && uri.size() > kAppOrigin.size() && uri[kAppOrigin.size()] == '/';
}

NavigationVerdict navigationVerdict(std::string_view uri, bool newWindow, bool userGesture) {
  if (!newWindow && isAppURL(uri)) return NavigationVerdict::Allow;
  bool web = uri.starts_with("http://") || uri.starts_with("https://");
  return web && userGesture ? NavigationVerdict::RefuseAndOpenInBrowser : NavigationVerdict::Refuse;
}

Result<HostCall> parseHostCall(std::string_view message) {
  auto v = parseJSON(message);
  if (!v || !v->is_object()) return fail("调用格式错误");
  auto method = v->find("method");
  if (method == v->end() || !method->is_string()) return fail("调用格式错误");
  if (method->get<std::string>() != kBoundMethod) return fail("未找到方法: %s", method->get<std::string>());
  auto args = v->find("args");
  if (args == v->end() || !args->is_array() || args->empty() || !(*args)[0].is_string()) return fail("调用格式错误");
  HostCall call{(*args)[0].get<std::string>(), nullptr};
  if (args->size() > 1) call.args = (*args)[1];
  return call;
}

std::string eventScript(std::string_view name, const Json& payload) {
  // Both texts as JSON string literals: dumpJSON escapes what could end a script or a line.
  return "plenkoDeliver(" + dumpJSON(Json(std::string(name))) + "," + dumpJSON(Json(dumpJSON(payload))) + ");";
}

std::string_view relayScript() {
  return R"js((() => {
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
)js";
}

std::string_view runtimeModule() {
  return R"js(// The page's side of the host binding: calls to bound methods and named events.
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
)js";
}

std::string_view mimeTypeOf(std::string_view path) {
  auto ends = [&](std::string_view ext) { return path.ends_with(ext); };
  if (ends(".html")) return "text/html; charset=utf-8";
  if (ends(".css")) return "text/css; charset=utf-8";
  if (ends(".js")) return "text/javascript; charset=utf-8";
  if (ends(".png")) return "image/png";
  if (ends(".ico")) return "image/x-icon";
  if (ends(".svg")) return "image/svg+xml";
  if (ends(".json")) return "application/json";
  return "application/octet-stream";
}

}  // namespace plenko

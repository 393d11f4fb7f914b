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

namespace {

std::string_view bridgeScript(std::string_view path) {
  for (const EmbeddedFile& f : bridgeScripts())
    if (f.path == path) return f.data;
  return {};
}

}  // namespace

std::string_view relayScript() { return bridgeScript("/relay.js"); }

std::string_view runtimeModule() { return bridgeScript(kRuntimePath); }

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

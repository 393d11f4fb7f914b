/*
 * Implements the toolkit-independent half of the page bridge: address checks, navigation verdicts,
 * parsing page calls, encoding events, lookup of embedded bridge scripts and content types by
 * extension.
 */
#include "platform/bridge.h"

namespace plenko {

std::string appURL(std::string_view path) { return std::string(kAppOrigin) + std::string(path); }

bool isAppURL(std::string_view uri) {
  return uri.starts_with(kAppOrigin) && uri.size() > kAppOrigin.size() && uri[kAppOrigin.size()] == '/';
}

NavigationVerdict navigationVerdict(std::string_view uri, bool newWindow, bool userGesture) {
  // A new window never gets Allow, even for an app address, and a web address without a user
  // gesture is simply refused.
  if (!newWindow && isAppURL(uri)) return NavigationVerdict::Allow;
  bool web = uri.starts_with("http://") || uri.starts_with("https://");
  return web && userGesture ? NavigationVerdict::RefuseAndOpenInBrowser : NavigationVerdict::Refuse;
}

bool restartsThePage(NavigationKind kind, std::string_view target, std::string_view shown) {
  if (kind != NavigationKind::Other) return true;
  return !shown.empty() && target == shown;
}

Result<HostCall> parseHostCall(std::string_view message) {
  auto v = parseJSON(message);
  if (!v || !v->is_object()) return fail("调用格式错误");
  auto command = v->find("command");
  if (command == v->end() || !command->is_string()) return fail("调用格式错误");
  auto args = v->find("args");
  // A missing args becomes null, which the shell passes on as no arguments; args of any JSON type
  // are kept as sent.
  return HostCall{command->get<std::string>(), args == v->end() ? Json() : *args};
}

std::string eventMessage(std::string_view name, const Json& payload) {
  return dumpJSON(Json{{"name", std::string(name)}, {"payload", payload}});
}

namespace {

std::string_view bridgeScript(std::string_view path) {
  const EmbeddedFile* f = findEmbedded(bridgeScripts(), path);
  return f ? f->data : std::string_view();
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

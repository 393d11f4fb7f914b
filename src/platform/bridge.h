#pragma once
// The web view's side of the page bridge, apart from the toolkit: the app's own address space (a
// URI scheme the view serves), the rule for leaving it, the script messages that carry calls, the
// scripts that carry answers and events, the scripts it injects and serves (the files of bridge/),
// and the content types of the files served.
#include <span>
#include <string>
#include <string_view>

#include "core/embedded.h"
#include "core/error.h"
#include "core/jsonx.h"

namespace plenko {

// The page files are served under this scheme and host: "plenko://app/index.html".
inline constexpr std::string_view kAppScheme = "plenko";
inline constexpr std::string_view kAppOrigin = "plenko://app";
// The name under which the page finds the command entry point.
inline constexpr std::string_view kBoundMethod = "plenko.App.Call";
// The script world in which the relay between page and host runs, out of the page's reach.
inline constexpr std::string_view kBridgeWorld = "plenko-bridge";
// The script message handler the relay posts to.
inline constexpr std::string_view kMessageHandler = "plenko";
// The page runtime module, served by the host.
inline constexpr std::string_view kRuntimePath = "/runtime.js";

// The full address of a root path of the page files.
std::string appURL(std::string_view path);
// Whether an address lies inside the app: the app's scheme and host.
bool isAppURL(std::string_view uri);

// What the window does with a navigation request.
enum class NavigationVerdict { Allow, Refuse, RefuseAndOpenInBrowser };
// Pages of the app load; everything else is refused. A web address that the user asked for
// (a click) goes to the browser, which checks it against the allow-list; a new window is never
// opened.
NavigationVerdict navigationVerdict(std::string_view uri, bool newWindow, bool userGesture);

// One call from the page: {"method": bound name, "args": [command name, argument object]}.
struct HostCall {
  std::string command;
  Json args;  // an object, or null when absent
};
Result<HostCall> parseHostCall(std::string_view message);

// The script that hands one event to the page, run in the bridge world.
std::string eventScript(std::string_view name, const Json& payload);

// Every file of bridge/, stored at build time.
std::span<const EmbeddedFile> bridgeScripts();
// The relay (bridge/relay.js), injected into the top frame of app pages in the bridge world.
std::string_view relayScript();
// The runtime module (bridge/runtime.js) that the page loads from kRuntimePath.
std::string_view runtimeModule();

// The content type of a page file served under the app's address, by its extension.
std::string_view mimeTypeOf(std::string_view path);

}  // namespace plenko

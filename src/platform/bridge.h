#pragma once
// The web view's side of the page bridge, apart from the toolkit: the app's own address space (a
// URI scheme the view serves), the rule for leaving it, the calls and events that cross it, the
// scripts it injects and serves (the files of bridge/), and the content types of the files served.
//
// A call from the page is the JSON text of {"command": name, "args": argument object}; its answer
// is the JSON text of the host's value. An event to the page is the JSON text of
// {"name": name, "payload": value}. Each is encoded once, on the side that sends it; the relay
// between the page's world and the host carries the texts unread.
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
// The script world in which the relay between page and host runs, out of the page's reach.
inline constexpr std::string_view kBridgeWorld = "plenko-bridge";
// The script message handler the relay posts to.
inline constexpr std::string_view kMessageHandler = "plenko";
// The page runtime module, served by the host.
inline constexpr std::string_view kRuntimePath = "/runtime.js";
// What the shell runs in the bridge world to hand the relay one event; `event` is its JSON text.
inline constexpr std::string_view kDeliverEvent = "plenkoDeliver(event);";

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

// How a navigation came about, as far as restarting the page goes.
enum class NavigationKind { Reload, BackForward, FormResubmitted, Other };
// Whether a navigation would start the page that is shown over: a reload, a step back or forward
// (or a form sent again), and a load of the very address shown (history.go(0), a link to the page
// itself). `shown` is the address of the page in the window, "" before the first one has loaded.
// The window refuses these, so that what the page holds (a running job's progress among it)
// survives every key, menu entry and script; other loads follow navigationVerdict.
bool restartsThePage(NavigationKind kind, std::string_view target, std::string_view shown);

// One call from the page: {"command": command name, "args": argument object}.
struct HostCall {
  std::string command;
  Json args;  // as sent, or null when absent
};
Result<HostCall> parseHostCall(std::string_view message);

// The JSON text of one event for the page.
std::string eventMessage(std::string_view name, const Json& payload);

// Every file of bridge/, stored at build time.
std::span<const EmbeddedFile> bridgeScripts();
// The relay (bridge/relay.js), injected into the top frame of app pages in the bridge world. Its
// stored copy ends in a NUL, so that data() is the C string WebKit takes.
std::string_view relayScript();
// The runtime module (bridge/runtime.js) that the page loads from kRuntimePath.
std::string_view runtimeModule();

// The content type of a page file served under the app's address, by its extension.
std::string_view mimeTypeOf(std::string_view path);

}  // namespace plenko

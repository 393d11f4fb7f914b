/*
 * Tests the bridge between the page and the host with pure functions: whether a URI may load, be
 * refused or go to the browser, which navigations restart the shown page, how a host-call message
 * is parsed, how an event is encoded as text, and which URLs count as app URLs. It also checks
 * that the scripts the shell injects are exactly the files in the bridge folder. Each test runs a
 * table of cases through one function and prints that case's inputs when it fails.
 */
#include "platform/bridge.h"

#include <gtest/gtest.h>

#include "core/fileio.h"

namespace plenko {
namespace {

TEST(Navigation, OnlyAppPagesLoadAndNoWindowOpens) {
  using V = NavigationVerdict;
  // The verdict depends on the URI, on whether a new window is asked for, and on whether a user
  // gesture started the navigation.
  struct Case {
    const char* uri;
    bool newWindow;
    bool gesture;
    V verdict;
  } cases[] = {
      {"plenko://app/index.html", false, false, V::Allow},
      {"plenko://app/index.html#settings", false, true, V::Allow},
      {"plenko://app/", false, false, V::Allow},
      {"plenko://app/index.html", true, true, V::Refuse},
      {"plenko://app", false, false, V::Refuse},
      {"plenko://app@evil/index.html", false, false, V::Refuse},
      {"plenko://apple/index.html", false, false, V::Refuse},
      {"http://127.0.0.1:8080/", false, false, V::Refuse},
      {"https://www.zelkor.example/", false, false, V::Refuse},
      {"https://www.zelkor.example/", false, true, V::RefuseAndOpenInBrowser},
      {"http://www.zelkor.example/", true, true, V::RefuseAndOpenInBrowser},
      {"https://evil.example/", true, false, V::Refuse},
      {"file:///etc/passwd", false, true, V::Refuse},
      {"about:blank", false, false, V::Refuse},
      {"data:text/html,<p>x</p>", false, true, V::Refuse},
      {"javascript:alert(1)", false, true, V::Refuse},
      {"HTTPS://www.zelkor.example/", false, true, V::Refuse},
      {"", false, false, V::Refuse},
  };
  for (const auto& c : cases)
    EXPECT_EQ(navigationVerdict(c.uri, c.newWindow, c.gesture), c.verdict)
        << c.uri << " newWindow=" << c.newWindow << " gesture=" << c.gesture;
}

TEST(Navigation, NothingStartsTheShownPageOver) {
  using K = NavigationKind;
  const char* page = "plenko://app/index.html";
  // The page restarts on a reload, back/forward or form resubmission, and on an Other navigation
  // only when its target equals the page already shown.
  struct Case {
    K kind;
    const char* target;
    const char* shown;
    bool restarts;
  } cases[] = {
      {K::Other, page, "", false},  // the first load
      {K::Reload, page, page, true},
      {K::Reload, page, "", true},
      {K::BackForward, "plenko://app/index.html?before", page, true},
      {K::FormResubmitted, page, page, true},
      {K::Other, page, page, true},  // history.go(0), a link to the page itself
      {K::Other, "plenko://app/index.html?second", page, false},
      {K::Other, "plenko://app/index.html#settings", page, false},
      {K::Other, "https://www.zelkor.example/", page, false},  // left to the rules for leaving the app
  };
  // A different query or fragment, or an empty shown page on the first load, does not count as a
  // restart.
  for (const auto& c : cases)
    EXPECT_EQ(restartsThePage(c.kind, c.target, c.shown), c.restarts)
        << int(c.kind) << " " << c.target << " shown: " << c.shown;
}

// The command is taken as given; args that are missing or null both read as null, and a non-object
// value is passed on unchanged.
TEST(HostCalls, CarryTheCommandAndItsArgumentObject) {
  struct Case {
    const char* message;
    const char* command;
    Json args;
  } cases[] = {
      {R"({"command":"ping","args":{}})", "ping", Json::object()},
      {R"({"command":"list_pdfs","args":{"dir":"/a b"}})", "list_pdfs", Json{{"dir", "/a b"}}},
      {R"({"command":"app_info"})", "app_info", nullptr},
      {R"({"command":"app_info","args":null})", "app_info", nullptr},
      {R"({"command":"x","args":[1,2]})", "x", Json::array({1, 2})},
  };
  for (const auto& c : cases) {
    auto r = parseHostCall(c.message);
    ASSERT_TRUE(r) << c.message << ": " << r.error().msg;
    EXPECT_EQ(r->command, c.command);
    EXPECT_EQ(r->args, c.args) << c.message;
  }
}

TEST(HostCalls, RefuseMalformedMessages) {
  // The message must be a JSON object with a string command; every other shape gets the same error
  // text.
  const char* cases[] = {
      R"({"args":{}})",
      R"({"command":1,"args":{}})",
      R"({"command":null})",
      R"(["ping",{}])",
      R"("ping")",
      "not json",
      "",
  };
  for (const char* message : cases) {
    auto r = parseHostCall(message);
    ASSERT_FALSE(r) << message;
    EXPECT_EQ(r.error().msg, "调用格式错误") << message;
  }
  // A request nested 65 levels deep is no JSON; 64 levels still arrive.
  auto deep = [](int levels) {
    // The outer object is one level and each bracket pair adds one: deep(65) is the object plus 64
    // nested arrays, 65 levels in all.
    return R"({"command":"ping","args":)" + std::string(levels - 1, '[') + std::string(levels - 1, ']') + "}";
  };
  auto r = parseHostCall(deep(65));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().msg, "调用格式错误");
  EXPECT_TRUE(parseHostCall(deep(64)));
}

TEST(Events, AreOneInertJSONTextOfNameAndPayload) {
  // The name and the payload hold a closing script tag, the two line separators, quotes, a
  // backslash and a newline, all of which must come out escaped.
  Json payload{{"msg", "</script><script>alert(1)</script>"}, {"line", "a\u2028b\u2029c\"d\\e\n"}, {"n", 3}};
  std::string name = "gen-log\");alert(\"";
  std::string text = eventMessage(name, payload);
  // Nothing that could end a literal, a line or a script stands raw in it.
  EXPECT_EQ(text.find("</script"), std::string::npos);
  EXPECT_EQ(text.find("\u2028"), std::string::npos);
  EXPECT_EQ(text.find("\u2029"), std::string::npos);
  EXPECT_EQ(text.find('\n'), std::string::npos);
  // Read back once, it is the event itself.
  EXPECT_EQ(parseJSON(text), (Json{{"name", name}, {"payload", payload}}));
}

// The shell injects and serves the files of bridge/ byte for byte.
TEST(BridgeScripts, AreTheFilesBesideTheBridge) {
  auto relay = readFile(PLENKO_SOURCE_DIR "/src/platform/bridge/relay.js");
  auto runtime = readFile(PLENKO_SOURCE_DIR "/src/platform/bridge/runtime.js");
  ASSERT_TRUE(relay && runtime);
  // The embedded scripts must equal the source files byte for byte.
  EXPECT_EQ(relayScript(), *relay);
  EXPECT_EQ(runtimeModule(), *runtime);
  // The relay is handed to WebKit as a C string.
  EXPECT_EQ(relayScript().data()[relayScript().size()], '\0');
}

TEST(AppURLs, AreTheAppSchemeAndHost) {
  EXPECT_EQ(appURL("/index.html"), "plenko://app/index.html");
  // isAppURL needs the exact host app followed by a slash, so a bare host or a longer host fails.
  EXPECT_TRUE(isAppURL(appURL("/runtime.js")));
  EXPECT_FALSE(isAppURL("plenko://app"));
  EXPECT_FALSE(isAppURL("plenko://application/x"));
}

}  // namespace
}  // namespace plenko

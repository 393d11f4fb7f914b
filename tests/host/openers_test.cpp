/*
 * Tests for the guard on outside web addresses and for the commands that hand a path or link to
 * the desktop. RecordingDesktop installs a desktop handler for its lifetime, so revealPath and the
 * App's reveal_path and open_path commands record their requests instead of opening anything.
 * checkExternalURL is tested directly against kHosts, and open_path is tested for routing web
 * addresses through that check. Each case builds its own RecordingDesktop, so its seen list holds
 * only that case's requests.
 */
#include "host/openers.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "host/app.h"
#include "platform/desktop.h"
#include "support/tempdir.h"

namespace plenko {
namespace {

// Records what would have been handed to the desktop, and opens nothing.
class RecordingDesktop {
 public:
  RecordingDesktop() {
    // The request is recorded before failWith is looked at, so a failing start still shows up in
    // seen.
    setDesktopHandler([this](const DesktopRequest& r) -> Result<void> {
      seen.push_back(r);
      if (failWith.empty()) return {};
      // The message goes in as an argument to "%s", so any percent sign in it is copied rather
      // than read as a format directive.
      return fail("%s", failWith);
    });
  }
  // Clearing the handler matters because the lambda captures this; a later call would otherwise
  // write into a destroyed vector.
  ~RecordingDesktop() { setDesktopHandler(nullptr); }
  std::vector<DesktopRequest> seen;
  std::string failWith;
};

constexpr std::array<std::string_view, 2> kHosts = {"www.zelkor.example", "zelkor.example"};

TEST(CheckExternalURL, AcceptsListedHostsAndAnswersTheTrimmedAddress) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"http://www.zelkor.example/", "http://www.zelkor.example/"},
      {"  https://zelkor.example/a?b=1#c \t\n", "https://zelkor.example/a?b=1#c"},
      {"https://user:pw@WWW.ZELKOR.EXAMPLE:8443/x", "https://user:pw@WWW.ZELKOR.EXAMPLE:8443/x"},
      {"http://zelkor.example?q=1", "http://zelkor.example?q=1"},
      {"http://zelkor.example#top", "http://zelkor.example#top"},
      {"http://evil.example@zelkor.example/", "http://evil.example@zelkor.example/"},
      {"https://zelkor.example/%E4%B8%AD-._~:/?#[]@!$&'()*+,;=", "https://zelkor.example/%E4%B8%AD-._~:/?#[]@!$&'()*+,;="},
  };
  for (const auto& c : cases) {
    auto r = checkExternalURL(c.in, kHosts);
    ASSERT_TRUE(r) << c.in << ": " << r.error().msg;
    EXPECT_EQ(*r, c.out);
  }
}

// The checks run in a fixed order: blank text, then a lower-case http or https scheme, then an
// exact host match, then allowed characters. Each case fails on the first check it breaks, and
// that check's message is the one returned.
TEST(CheckExternalURL, RefusesWithTheFirstFailingCheck) {
  struct Case {
    const char* in;
    const char* msg;
  } cases[] = {
      {"", "该链接未内置（要在程序里配置后重新编译）"},
      {" \t ", "该链接未内置（要在程序里配置后重新编译）"},
      {"ftp://zelkor.example/", "只允许打开 http/https 链接"},
      {"HTTP://zelkor.example/", "只允许打开 http/https 链接"},
      {"zelkor.example", "只允许打开 http/https 链接"},
      {"javascript:alert(1)", "只允许打开 http/https 链接"},
      {"https://sub.zelkor.example/", "该链接不允许打开"},
      {"https://zelkor.example.evil.example/", "该链接不允许打开"},
      {"https://zelkor.example@evil.example/", "该链接不允许打开"},
      {"https:///zelkor.example", "该链接不允许打开"},
      // The host check comes before the character check.
      {"https://evil.example/a b", "该链接不允许打开"},
      {"https://zelkor.example/a b", "链接包含不支持的字符"},
      {"https://zelkor.example/中文", "链接包含不支持的字符"},
      {"https://zelkor.example/{x}", "链接包含不支持的字符"},
      {"https://zelkor.example/a\\b", "链接包含不支持的字符"},
      {"https://zelkor.example/\"", "链接包含不支持的字符"},
  };
  for (const auto& c : cases) {
    auto r = checkExternalURL(c.in, kHosts);
    ASSERT_FALSE(r) << c.in;
    EXPECT_EQ(r.error().msg, c.msg) << c.in;
  }
}

// Called without a host list, so this relies on the built-in list.
TEST(CheckExternalURL, TheConfiguredMakerAddressPasses) {
  // The page opens the maker's address through open_path: it must pass with the built-in list.
  EXPECT_TRUE(checkExternalURL("http://www.zelkor.example/"));
}

// A path to an existing file opens its parent folder. A folder, or a path that does not exist, is
// opened as given, and the second case shows the text is trimmed first.
TEST(Openers, RevealOpensTheFolderOfAFileAndAnythingElseAsGiven) {
  testing::TempDir dir;
  testing::writeFile(dir / "a.mp4", "x");
  struct Case {
    std::string in;
    std::string opened;
  } cases[] = {
      {dir / "a.mp4", dir.path()},
      {"  " + (dir / "a.mp4") + " ", dir.path()},
      {dir.path(), dir.path()},
      {dir / "missing.mp4", dir / "missing.mp4"},
  };
  for (const auto& c : cases) {
    RecordingDesktop desk;
    ASSERT_TRUE(revealPath(c.in)) << c.in;
    ASSERT_EQ(desk.seen.size(), 1u) << c.in;
    EXPECT_EQ(desk.seen[0].kind, DesktopRequest::Kind::Open);
    EXPECT_EQ(desk.seen[0].target, c.opened);
  }
}

TEST(Openers, BlankPathsSucceedAndStartNothing) {
  RecordingDesktop desk;
  App app;
  for (const char* cmd : {"reveal_path", "open_path"}) {
    // A non-string path such as 7 counts as blank, like missing or whitespace-only text.
    for (const Json& args : {Json::object(), Json{{"path", ""}}, Json{{"path", " \t\n"}}, Json{{"path", 7}}}) {
      auto r = app.Call(cmd, &args);
      ASSERT_TRUE(r) << cmd << args;
      EXPECT_EQ(*r, nullptr);
    }
  }
  EXPECT_TRUE(desk.seen.empty());
}

// Only a lower-case http or https prefix marks a web address. A refused address returns the
// check's message and records no desktop request.
TEST(Openers, OpenPathSendsLowerCaseWebAddressesToTheBrowserCheck) {
  struct Case {
    const char* in;
    bool started;
    const char* target;  // what the desktop gets when started
    const char* err;     // the refusal otherwise
  } cases[] = {
      {" https://zelkor.example/help ", true, "https://zelkor.example/help", ""},
      {"http://evil.example/", false, "", "该链接不允许打开"},
      {"https://zelkor.example/a b", false, "", "链接包含不支持的字符"},
      // Upper-case schemes are not web addresses here: they go to the desktop as a path.
      {"HTTPS://evil.example/", true, "HTTPS://evil.example/", ""},
      {"/tmp/some folder", true, "/tmp/some folder", ""},
  };
  for (const auto& c : cases) {
    RecordingDesktop desk;
    App app;
    Json args{{"path", c.in}};
    auto r = app.Call("open_path", &args);
    if (c.started) {
      ASSERT_TRUE(r) << c.in << ": " << r.error().msg;
      EXPECT_EQ(*r, nullptr);
      ASSERT_EQ(desk.seen.size(), 1u) << c.in;
      EXPECT_EQ(desk.seen[0].kind, DesktopRequest::Kind::Open);
      EXPECT_EQ(desk.seen[0].target, c.target);
    } else {
      ASSERT_FALSE(r) << c.in;
      EXPECT_EQ(r.error().msg, c.err);
      EXPECT_TRUE(desk.seen.empty()) << c.in;
    }
  }
}

TEST(Openers, AStartFailureIsTheCommandsError) {
  RecordingDesktop desk;
  // Both commands return the handler's failure message unchanged as their own error.
  desk.failWith = "启动失败：exec: \"xdg-open\": executable file not found in $PATH";
  App app;
  for (const char* cmd : {"reveal_path", "open_path"}) {
    Json args{{"path", "/tmp"}};
    auto r = app.Call(cmd, &args);
    ASSERT_FALSE(r) << cmd;
    EXPECT_EQ(r.error().msg, desk.failWith);
  }
}

}  // namespace
}  // namespace plenko

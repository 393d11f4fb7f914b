// The open commands against the real desktop opener of this machine. The opener is pointed at a
// handler of the test's own through a private XDG configuration, so it resolves and starts for
// real, yet nothing but a small script is ever opened.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "host/app.h"
#include "platform/desktop.h"
#include "support/env.h"
#include "support/tempdir.h"
#include "support/wait.h"

namespace plenko {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

// A private desktop whose default application for folders and web addresses is a script that
// appends each target it is given, one per line, to a file.
class StubDesktop {
 public:
  StubDesktop() {
    std::filesystem::create_directories(home_ / "config");
    std::filesystem::create_directories(home_ / "data/applications");
    testing::writeScript(home_ / "handler", "printf '%s\\n' \"$@\" >> \"$0.opened\"\n");
    testing::writeFile(home_ / "data/applications/plenko-test-handler.desktop",
                       "[Desktop Entry]\nType=Application\nName=Test handler\nExec=" + (home_ / "handler") +
                           " %u\nMimeType=inode/directory;x-scheme-handler/http;x-scheme-handler/https;\n");
    testing::writeFile(home_ / "config/mimeapps.list",
                       "[Default Applications]\n"
                       "inode/directory=plenko-test-handler.desktop\n"
                       "x-scheme-handler/http=plenko-test-handler.desktop\n"
                       "x-scheme-handler/https=plenko-test-handler.desktop\n");
  }

  // The targets the handler was given, sorted, once `lines` of them have arrived. Each open is a
  // desktop opener of its own, so they may arrive in any order; the opener's generic path can take
  // many seconds per target on a busy machine, and the limit only guards against a hang.
  std::vector<std::string> opened(size_t lines) const {
    const std::string file = home_ / "handler.opened";
    std::string got;
    testing::waitUntil([&] { return size_t(std::ranges::count(got = testing::slurp(file), '\n')) >= lines; },
                       2 * testing::kHangLimit);
    std::vector<std::string> targets;
    for (size_t at = 0, end; (end = got.find('\n', at)) != std::string::npos; at = end + 1)
      targets.push_back(got.substr(at, end - at));
    std::ranges::sort(targets);
    return targets;
  }

 private:
  TempDir home_;
  ScopedEnv config_{"XDG_CONFIG_HOME", home_ / "config"};
  ScopedEnv data_{"XDG_DATA_HOME", home_ / "data"};
  // The generic opener, whatever desktop the developer's own session runs.
  ScopedEnv desktop_{"XDG_CURRENT_DESKTOP", std::nullopt};
  ScopedEnv session_{"DESKTOP_SESSION", std::nullopt};
  ScopedEnv kde_{"KDE_FULL_SESSION", std::nullopt};
  ScopedEnv gnome_{"GNOME_DESKTOP_SESSION_ID", std::nullopt};
  ScopedEnv browser_{"BROWSER", std::nullopt};
  ScopedEnv bus_{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/plenko-test-bus"};
};

TEST(DesktopOpener, OpenCommandsStartTheRealOpener) {
  // The opener hands folders to an application only on a graphical session.
  if (!getenv("DISPLAY")) GTEST_SKIP() << "no display";
  setDesktopHandler(nullptr);
  StubDesktop desk;
  TempDir out;
  testing::writeFile(out / "video.mp4", "x");

  App app;
  const Json calls[] = {
      Json{{"cmd", "open_path"}, {"path", out.path()}},
      Json{{"cmd", "reveal_path"}, {"path", out / "video.mp4"}},
      Json{{"cmd", "open_path"}, {"path", "http://www.zelkor.example/"}},
  };
  std::vector<std::string> expected;
  for (const Json& c : calls) {
    auto r = app.Call(c["cmd"].get<std::string>(), &c);
    ASSERT_TRUE(r) << c << ": " << r.error().msg;
    EXPECT_EQ(*r, nullptr);
    expected.push_back(c["cmd"] == "reveal_path" ? out.path() : c["path"].get<std::string>());
  }
  std::ranges::sort(expected);
  EXPECT_EQ(desk.opened(expected.size()), expected);
}

}  // namespace
}  // namespace plenko

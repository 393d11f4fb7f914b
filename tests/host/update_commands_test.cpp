// The update commands as the page sends them, and the download's events and messages.
#include <filesystem>
#include <thread>
#include <vector>
#include <gtest/gtest.h>

#include "core/paths.h"
#include "events.h"
#include "host/app.h"
#include "support/runlog_tail.h"
#include "support/tempdir.h"
#include "support/update_site.h"

namespace plenko {
namespace {

using testing::elfBytes;
using testing::ServedFile;
using testing::slurp;
using testing::TempDir;
using testing::UpdateSite;

// Fixture in which each test gets a served update site, a fresh download folder, an App, a record
// of the events the app sends and a tail of the run log.
class UpdateDownload : public ::testing::Test {
 protected:
  // Points env at the test site's server and the temporary folder, so every runUpdate here
  // downloads from the site into dir.
  void SetUp() override {
    env.server = site.server();
    env.dir = dir.path();
  }
  // Replaces the served file and rewrites the index to offer version 1.7 at that file's URL, so
  // each call leaves only the latest file on offer.
  void publish(ServedFile f) {
    site.setFile("p.AppImage", std::move(f));
    site.setIndex(Json{{"version", "1.7"}, {"url", site.fileURL("p.AppImage")}}.dump());
  }

  UpdateSite site;
  TempDir dir;
  updateEnv env;
  App app;
  testing::EventLog events{app};
  testing::RunLogTail runLog;
};

TEST_F(UpdateDownload, SendsProgressEvents) {
  // 1048576 + 2 × 262144 = 1572864 bytes, above the 1MB floor that the failure test below shows
  // being refused.
  const std::string body = elfBytes(1048576 + 262144 * 2);
  // The same body is sent once with a length and once chunked: total equals the byte count only
  // when a length was sent, and is null otherwise.
  for (auto mode : {ServedFile::Mode::Length, ServedFile::Mode::Chunked}) {
    // Cleared so that each mode's checks see only the events of its own run.
    events.clear();
    publish({body, mode});
    auto path = app.runUpdate(env);
    ASSERT_TRUE(path) << path.error().msg;
    EXPECT_EQ(*path, dir / "p.AppImage");
    const auto seen = events.all();
    ASSERT_FALSE(seen.empty());
    for (const auto& [name, payload] : seen) {
      EXPECT_EQ(name, "update-progress");
      EXPECT_TRUE(payload["downloaded"].is_number_integer());
      if (mode == ServedFile::Mode::Length) {
        EXPECT_EQ(payload["total"], body.size());
      } else {
        EXPECT_TRUE(payload["total"].is_null());
      }
    }
    // The last event reports the whole body as downloaded.
    EXPECT_EQ(seen.back().second["downloaded"], body.size());
  }
}

TEST_F(UpdateDownload, OverlappingDownloadsEachSaveTheWholeFile) {
  const std::string body = elfBytes(4 * 1048576 + 12345);
  publish({body, ServedFile::Mode::Length});
  // Each slot starts as a failure, so a thread that never stored its result fails the check below.
  std::vector<Result<std::string>> results(4, fail("not run"));
  std::vector<std::thread> threads;
  // Four runUpdate calls run at once on one app and one env, all aiming at the same file.
  for (auto& r : results) threads.emplace_back([&] { r = app.runUpdate(env); });
  for (auto& t : threads) t.join();
  for (const auto& r : results) {
    ASSERT_TRUE(r) << r.error().msg;
    EXPECT_EQ(*r, dir / "p.AppImage");
  }
  EXPECT_TRUE(slurp(dir / "p.AppImage") == body);
  // No leftover partial file remains once all four downloads have finished.
  EXPECT_FALSE(std::filesystem::exists(dir / "p.AppImage.part"));
}

TEST_F(UpdateDownload, FailuresArePlainForTheUserAndFullInTheLog) {
  struct Case {
    ServedFile file;
    const char* shown;
    const char* logged;
  };
  // Each case gives the served file, the message the user sees and the detail that must appear in
  // the run log.
  const Case cases[] = {
      {{"", ServedFile::Mode::Length, 404}, "升级包不存在，请联系售后", "下载失败：HTTP 404"},
      {{"", ServedFile::Mode::Length, 503}, "升级服务器连不上，请检查网络后重试", "下载失败：HTTP 503"},
      {{elfBytes(2 * 1048576), ServedFile::Mode::Short}, "升级服务器连不上，请检查网络后重试", "下载内容读取失败"},
      {{elfBytes(10), ServedFile::Mode::Length}, "下载内容只有 10 字节（不足 1MB），看起来不是完整的程序文件",
       "下载内容只有 10 字节（不足 1MB），看起来不是完整的程序文件"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.logged);
    publish(c.file);
    auto r = app.runUpdate(env);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().msg, c.shown);
    // The full detail is logged on its own line after a fixed prefix, while the user gets only the
    // short message.
    EXPECT_NE(runLog.added().find(std::string("[升级] 下载失败明细：") + c.logged + "\n"), std::string::npos);
  }
  // None of the failures, including the short download, leaves anything in the download folder.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(UpdateCommands, LaunchAndRevealReadTheirPath) {
  App app;
  struct Case {
    const char* command;
    Json args;
    const char* err;
  };
  // A missing, non-string, blank or null path gives the same empty-path error; the other two cases
  // get their own refusals.
  const Case cases[] = {
      {"launch_update", Json::object(), "路径为空"},
      {"launch_file", Json{{"path", 5}}, "路径为空"},
      {"launch_update", Json{{"path", "/tmp/notes.txt"}}, "只允许启动程序文件"},
      {"launch_file", Json{{"path", "/x.AppImage"}}, "只允许启动本程序目录下的文件"},
      {"reveal_update", Json{{"path", "   "}}, "路径为空"},
      {"reveal_update", Json{{"path", nullptr}}, "路径为空"},
  };
  for (const auto& c : cases) {
    auto r = app.Call(c.command, &c.args);
    ASSERT_FALSE(r) << c.command << " " << c.args;
    EXPECT_EQ(r.error().msg, c.err) << c.command << " " << c.args;
  }
}

}  // namespace
}  // namespace plenko

// Two starts of the program in one program folder at once, each in a process of its own: one of
// them downloads and unpacks, the other waits for it and takes what it unpacked.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "component/ffmpeg.h"
#include "core/fdio.h"
#include "core/paths.h"
#include "ensure_fixture.h"
#include "support/child.h"
#include "support/package_server.h"
#include "support/sevenzip.h"
#include "support/wait.h"

namespace plenko {
namespace {

namespace fs = std::filesystem;
using testing::ChildProcess;
using testing::kFfmpeg;
using testing::kFfprobe;
using testing::Serve;

const std::string kWaitLine = "[组件] 另一个程序正在下载组件，等待其完成…";

class TwoStarts : public testing::Ensure {
 protected:
  // The package holds its programs at the top of bin/, so that a start after the download finds
  // them there, without the record.
  void serveHeld() {
    srv = std::make_unique<testing::PackageServer>();
    srv->serve("/pkg.7z", makePackage(testing::programEntries("")), {Serve::Held});
    setup.packageURL = srv->url("/pkg.7z");
  }
  // ensureFFmpeg in a process of its own. Its log lines go to the file `name` in the test's folder
  // as they are written; it answers the source it found, then the number of progress reports
  // without a total (those of a wait for another start), or the error.
  std::unique_ptr<ChildProcess> start(const std::string& name) {
    const std::string logFile = tmp / name;
    return std::make_unique<ChildProcess>([this, logFile] {
      ownedFd out{::open(logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644)};
      int untotalled = 0;
      auto r = ensureFFmpegWith(
          setup, [&](const std::string& l) { (void)writeAll(out.get(), l + "\n", logFile); },
          [&](int64_t, int64_t total) { untotalled += total < 0 ? 1 : 0; });
      return r ? r->Source + " " + std::to_string(untotalled) : "error: " + r.error().msg;
    });
  }
  bool waits(const std::string& name) const {
    return fs::exists(tmp / name) && testing::slurp(tmp / name).find(kWaitLine + "\n") != std::string::npos;
  }

  std::unique_ptr<testing::PackageServer> srv;
};

TEST_F(TwoStarts, OneDownloadsTheOtherWaitsAndTakesItsPrograms) {
  for (int round = 1; round <= 5; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    setup.programDir = tmp / ("app" + std::to_string(round));
    fs::create_directories(setup.programDir);
    fs::remove_all(tmp / "config");
    fs::remove(tmp / "a.log");
    fs::remove(tmp / "b.log");
    serveHeld();

    auto a = start("a.log");
    auto b = start("b.log");
    // The package is held until both starts are under way: both asked for it, or one waits for
    // the other's download.
    ASSERT_TRUE(testing::waitUntil([&] { return srv->hits("/pkg.7z") == 2 || waits("a.log") || waits("b.log"); }));
    srv->release();
    const auto saidA = a->answer();
    const auto saidB = b->answer();
    ASSERT_TRUE(saidA && saidB) << "a start did not finish";
    EXPECT_EQ(srv->hits("/pkg.7z"), 1);
    const bool aWaited = waits("a.log");
    const std::string& downloader = aWaited ? *saidB : *saidA;
    const std::string& waiter = aWaited ? *saidA : *saidB;
    EXPECT_EQ(downloader, "在线下载 0");
    // While it waited, the page was told of the other start's download.
    EXPECT_TRUE(waiter.starts_with("运行目录 ") && waiter != "运行目录 0") << waiter;
    EXPECT_TRUE(testing::slurp(tmp / (aWaited ? "a.log" : "b.log"))
                    .ends_with("[组件] 使用运行目录中的 ffmpeg: " + bin() + "\n"));
    EXPECT_TRUE(fs::exists(joinPath(bin(), kFfmpeg)));
    EXPECT_FALSE(fs::exists(joinPath(bin(), kPackageFileName)));
    EXPECT_FALSE(fs::exists(joinPath(bin(), kUnpackStagingName)));
  }
}

TEST_F(TwoStarts, AStartKilledAmidItsDownloadLetsTheWaiterDownload) {
  serveHeld();
  auto holder = start("a.log");
  ASSERT_TRUE(testing::waitUntil([&] { return srv->hits("/pkg.7z") == 1; }));
  auto waiter = start("b.log");
  ASSERT_TRUE(testing::waitUntil([&] { return waits("b.log"); }));
  holder->kill();  // its lock goes with it
  srv->release();
  const auto said = waiter->answer();
  ASSERT_TRUE(said) << "the waiter did not finish";
  EXPECT_TRUE(said->starts_with("在线下载 ")) << *said;
  EXPECT_EQ(srv->hits("/pkg.7z"), 2);
  EXPECT_TRUE(fs::exists(joinPath(bin(), kFfprobe)));
}

}  // namespace
}  // namespace plenko

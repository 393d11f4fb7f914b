// Two starts of the program in one program folder at once, each in a process of its own: one of
// them downloads and unpacks, the other waits for it and takes what it unpacked.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "component/ffmpeg.h"
#include "component/install_lock.h"
#include "core/fdio.h"
#include "core/paths.h"
#include "ensure_fixture.h"
#include "support/child.h"
#include "support/package_server.h"
#include "support/sevenzip.h"
#include "support/specialfile.h"
#include "support/wait.h"

namespace plenko {
namespace {

namespace fs = std::filesystem;
using testing::ChildProcess;
using testing::kFfmpeg;
using testing::kFfprobe;
using testing::Serve;

const std::string kWaitLine = "[组件] 另一个程序正在下载组件，等待其完成…";
const std::string kDownloadLine = "[组件] 本地未发现 ffmpeg，正在下载组件…";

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
  // With `asNobody`, a start of the test's root runs as another user, for whom root's files are
  // another user's.
  std::unique_ptr<ChildProcess> start(const std::string& name, bool asNobody = false) {
    const std::string logFile = tmp / name;
    return std::make_unique<ChildProcess>([this, logFile, asNobody]() -> std::string {
      if (asNobody && !testing::dropRootPrivileges()) return "cannot drop root";
      ownedFd out{::open(logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644)};
      int untotalled = 0;
      auto r = ensureFFmpegWith(
          setup, [&](const std::string& l) { (void)writeAll(out.get(), l + "\n", logFile); },
          [&](int64_t, int64_t total) { untotalled += total < 0 ? 1 : 0; });
      return r ? r->Source + " " + std::to_string(untotalled) : "error: " + r.error().msg;
    });
  }
  bool said(const std::string& name, const std::string& line) const {
    return fs::exists(tmp / name) && testing::slurp(tmp / name).find(line + "\n") != std::string::npos;
  }
  bool waits(const std::string& name) const { return said(name, kWaitLine); }

  // What two starts at once answered, and the logs they wrote, told apart by which one waited.
  struct Race {
    std::string downloader, waiter;
    std::string downloaderLog, waiterLog;
  };
  // Two starts at once in the program folder. The package is held until both are under way: both
  // asked for it, or one waits for the other's download. Nothing (a failure added) when a start
  // did not finish.
  std::optional<Race> race(bool asNobody = false) {
    fs::remove_all(tmp / "config");
    fs::remove(tmp / "a.log");
    fs::remove(tmp / "b.log");
    serveHeld();
    auto a = start("a.log", asNobody);
    auto b = start("b.log", asNobody);
    if (!testing::waitUntil([&] { return srv->hits("/pkg.7z") == 2 || waits("a.log") || waits("b.log"); })) {
      ADD_FAILURE() << "the starts never got under way";
      return std::nullopt;
    }
    srv->release();
    const auto saidA = a->answer();
    const auto saidB = b->answer();
    if (!saidA || !saidB) {
      ADD_FAILURE() << "a start did not finish";
      return std::nullopt;
    }
    if (waits("a.log")) return Race{*saidB, *saidA, "b.log", "a.log"};
    return Race{*saidA, *saidB, "a.log", "b.log"};
  }

  std::unique_ptr<testing::PackageServer> srv;
};

TEST_F(TwoStarts, OneDownloadsTheOtherWaitsAndTakesItsPrograms) {
  for (int round = 1; round <= 5; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    setup.programDir = tmp / ("app" + std::to_string(round));
    fs::create_directories(setup.programDir);
    const auto r = race();
    if (!r) continue;
    EXPECT_EQ(srv->hits("/pkg.7z"), 1);
    EXPECT_EQ(r->downloader, "在线下载 0");
    // While it waited, the page was told of the other start's download.
    EXPECT_TRUE(r->waiter.starts_with("运行目录 ") && r->waiter != "运行目录 0") << r->waiter;
    EXPECT_TRUE(testing::slurp(tmp / r->waiterLog).ends_with("[组件] 使用运行目录中的 ffmpeg: " + bin() + "\n"));
    // Only the start that downloads says it does.
    EXPECT_TRUE(said(r->downloaderLog, kDownloadLine));
    EXPECT_FALSE(said(r->waiterLog, kDownloadLine));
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

// Whatever stands where the lock file belongs, two starts at once still make one download between
// them, and a link there is never followed. The starts run as another user than a root test, so
// that a file of root's stands for a file this user may not open.
TEST_F(TwoStarts, SomethingInTheLockFilesPlaceStillAllowsOneDownload) {
  const std::string elsewhere = tmp / "elsewhere";
  const std::string kept = elsewhere + "/kept";
  const std::string missing = elsewhere + "/missing";
  fs::create_directories(elsewhere);
  testing::writeFile(kept, "kept");
  for (const auto& open : {tmp.path(), elsewhere, kept}) fs::permissions(open, fs::perms::all);
  struct Plant {
    std::string name;
    std::function<void(const std::string&)> make;
  };
  const std::vector<Plant> plants{
      {"a named pipe", [](const std::string& at) { testing::makeFifo(at); }},
      {"a folder", [](const std::string& at) { fs::create_directory(at); }},
      {"a link to a file elsewhere", [&](const std::string& at) { fs::create_symlink(kept, at); }},
      {"a dangling link", [&](const std::string& at) { fs::create_symlink(missing, at); }},
      {"a file this user may not open",
       [](const std::string& at) {
         testing::writeFile(at, "");
         fs::permissions(at, fs::perms::none);
       }},
  };
  int round = 0;
  for (const auto& plant : plants) {
    SCOPED_TRACE(plant.name);
    setup.programDir = tmp / ("app" + std::to_string(++round));
    fs::create_directories(bin());
    for (const auto& open : {setup.programDir, bin()}) fs::permissions(open, fs::perms::all);
    plant.make(joinPath(bin(), kInstallLockName));
    const auto r = race(true);
    if (!r) continue;
    EXPECT_EQ(srv->hits("/pkg.7z"), 1);
    EXPECT_EQ(r->downloader, "在线下载 0");
    EXPECT_TRUE(r->waiter.starts_with("运行目录 ")) << r->waiter;
    EXPECT_EQ(testing::slurp(kept), "kept");
    EXPECT_FALSE(fs::exists(fs::symlink_status(missing))) << "the dangling link was followed";
  }
}

// A start of an earlier version locks only the lock file: a start that finds it held waits for it
// and takes what it unpacked.
TEST_F(TwoStarts, AStartThatHoldsOnlyTheLockFileIsWaitedFor) {
  fs::create_directories(bin());
  const std::string lockFile = joinPath(bin(), kInstallLockName);
  const std::string held = tmp / "held";
  const std::string letGo = tmp / "let go";
  // In a process of its own: a start forked later would share a lock taken here.
  ChildProcess earlier([&]() -> std::string {
    ownedFd fd{::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666)};
    if (!fd || ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return "not locked";
    ownedFd{::open(held.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644)};
    return testing::waitForFile(letGo) ? "" : "never let go";
  });
  ASSERT_TRUE(testing::waitForFile(held));
  serveHeld();
  auto waiter = start("a.log");
  ASSERT_TRUE(testing::waitUntil([&] { return waits("a.log"); }));
  testing::putPrograms(bin());
  testing::writeFile(letGo, "");
  EXPECT_EQ(earlier.answer(), "");
  srv->release();
  const auto said = waiter->answer();
  ASSERT_TRUE(said) << "the waiter did not finish";
  EXPECT_TRUE(said->starts_with("运行目录 ")) << *said;
  EXPECT_EQ(srv->hits("/pkg.7z"), 0);
}

// With neither bin/ nor its lock file to lock, a start says why and fails rather than download
// beside another one.
TEST_F(TwoStarts, WithoutAnyLockAStartFailsAndDownloadsNothing) {
  fs::permissions(tmp.path(), fs::perms::all);
  fs::create_directories(bin());
  fs::permissions(setup.programDir, fs::perms::all);
  const std::string lockFile = joinPath(bin(), kInstallLockName);
  testing::makeFifo(lockFile);
  // Written into, never listed: the folder cannot be opened to be locked.
  fs::permissions(bin(), fs::perms::owner_write | fs::perms::owner_exec | fs::perms::group_write |
                             fs::perms::group_exec | fs::perms::others_write | fs::perms::others_exec);
  serveHeld();
  srv->release();
  const auto said = start("a.log", true)->answer();
  fs::permissions(bin(), fs::perms::all);
  ASSERT_TRUE(said) << "the start did not finish";
  const std::string why = "open " + bin() + ": Permission denied; open " + lockFile + ": not a regular file";
  EXPECT_EQ(*said, "error: 组件错误：无法锁定组件目录，未下载组件（" + why + "）。");
  EXPECT_EQ(testing::slurp(tmp / "a.log"), "[组件] 无法锁定组件目录，不下载组件: " + why + "\n");
  EXPECT_EQ(srv->hits("/pkg.7z"), 0);
}

}  // namespace
}  // namespace plenko

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "component/ffmpeg.h"
#include "component/package.h"
#include "component/unpack_hooks.h"
#include "core/fdio.h"
#include "core/paths.h"
#include "ensure_fixture.h"
#include "platform/registry.h"
#include "support/package_server.h"
#include "support/sevenzip.h"
#include "support/tempdir.h"
#include "unpack_child.h"

namespace plenko {
namespace {

namespace fs = std::filesystem;
using testing::ArchiveEntry;
using testing::kFfmpeg;
using testing::kFfprobe;

// Small files that sort after every program-holding name, so that a move in name order reaches
// the programs first.
std::vector<ArchiveEntry> smallFiles(const std::string& folder, int count) {
  std::vector<ArchiveEntry> out;
  char name[32];
  for (int i = 0; i < count; ++i) {
    std::snprintf(name, sizeof name, "zz-%04d.txt", i);
    out.push_back({joinPath(folder, name), std::to_string(i)});
  }
  return out;
}

// Writes a file, making its folders.
void put(const std::string& path, std::string_view bytes) {
  fs::create_directories(fs::path(path).parent_path());
  testing::writeFile(path, bytes);
}

// The final moves end to end: a staging folder left by a killed unpack, and one a live unpack holds.
class FinalMoves : public testing::Ensure {
 protected:
  void TearDown() override { setUnpackHooks({}); }
  std::string staging() const { return joinPath(bin(), kUnpackStagingName); }
  // An empty bin/ and no record, with the folder `before` below bin/ already there (none: "").
  void freshBin(const std::string& before) {
    fs::remove_all(bin());
    fs::remove_all(tmp / "config");
    if (!before.empty()) put(joinPath(bin(), before, "README"), "old");
    fs::create_directories(bin());
  }
  // The package made of `entries`, kept as a file to unpack and served for the download.
  std::string package(const std::vector<ArchiveEntry>& entries) {
    const std::string bytes = makePackage(entries);
    const std::string file = tmp / "pkg.7z";
    testing::writeFile(file, bytes);
    srv.serve("/pkg.7z", bytes);
    setup.packageURL = srv.url("/pkg.7z");
    return file;
  }

  testing::PackageServer srv;
};

TEST_F(FinalMoves, AKillAmidTheMovesLeavesNoPairAndTheNextStartDownloadsAgain) {
  struct Case {
    const char* what;
    std::string programs;   // the folder below bin that holds them
    std::string filesIn;    // where the 3,000 small files go
    std::string before;     // a folder below bin that is there before, or ""
    int killAfter;          // moves into place before the kill
    bool oldProbe = false;  // an old ffprobe alone where the programs go
  };
  // The 3,001st move is the new ffmpeg's, the first of the two programs.
  const std::vector<Case> cases = {
      {"programs at the top", "", "", "", 38},
      {"programs at the top, all but the last move done", "", "", "", 3001},
      {"programs in a folder", "ffmpeg-7/bin", "", "", 38},
      {"programs in a folder that is there, all but the last move done", "ffmpeg-7/bin", "ffmpeg-7/bin", "ffmpeg-7/bin",
       3001},
      {"an old ffprobe alone at the top, the new ffmpeg moved in", "", "", "", 3001, true},
      {"an old ffprobe alone in the folder, the new ffmpeg moved in", "ffmpeg-7/bin", "ffmpeg-7/bin", "ffmpeg-7/bin",
       3001, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    freshBin(c.before);
    if (c.oldProbe) put(joinPath(bin(), c.programs, kFfprobe), "old");
    auto entries = testing::programEntries(c.programs);
    std::ranges::move(smallFiles(c.filesIn, 3000), std::back_inserter(entries));
    const std::string pkg = package(entries);

    testing::UnpackStoppedInMoves killed(pkg, bin(), c.killAfter);
    ASSERT_TRUE(killed.stopped());
    killed.kill();
    // No new pair where the search looks once the staging folder has gone, as a start removes it.
    ASSERT_TRUE(fs::exists(staging()));
    fs::rename(staging(), tmp / "staged");
    EXPECT_EQ(findFfmpegDir(bin(), 4), "");
    fs::rename(tmp / "staged", staging());

    auto r = run();
    ASSERT_TRUE(r) << r.error().msg;
    EXPECT_EQ(r->Source, "在线下载");
    EXPECT_EQ(r->Dir, joinPath(bin(), c.programs));
    EXPECT_EQ(srv.hits("/pkg.7z"), 1);
    EXPECT_FALSE(fs::exists(staging()));
    EXPECT_EQ(testing::slurp(joinPath(bin(), c.filesIn, "zz-2999.txt")), "2999");
    EXPECT_NE(testing::slurp(joinPath(bin(), c.programs, kFfprobe)), "old");
  }
}

// Another instance's sweep may take the staging folder between its making and its lock.
TEST_F(FinalMoves, AStagingFolderSweptBeforeItsLockIsMadeAgain) {
  const std::string pkg = package(testing::programEntries("ffmpeg-7/bin"));
  fs::create_directories(bin());
  int sweeps = 0;
  UnpackHooks hooks;
  hooks.made = [&](const std::string& folder) {
    if (++sweeps > 1) return;
    EXPECT_EQ(folder, staging());
    removeUnpackStaging(bin());
    EXPECT_FALSE(fs::exists(staging())) << "the sweep spared a folder nobody held yet";
  };
  setUnpackHooks(std::move(hooks));
  auto r = extract7z(pkg, bin());
  ASSERT_TRUE(r) << r.error().msg;
  EXPECT_EQ(sweeps, 2);
  EXPECT_EQ(findFfmpegDir(bin(), 4), joinPath(bin(), "ffmpeg-7/bin"));
  EXPECT_FALSE(fs::exists(staging()));
}

TEST_F(FinalMoves, EveryStartRemovesAStagingFolderNobodyHolds) {
  enum class Found { InBin, ThroughTheStore, Downloaded };
  for (Found found : {Found::InBin, Found::ThroughTheStore, Found::Downloaded}) {
    SCOPED_TRACE(static_cast<int>(found));
    fs::remove_all(bin());
    fs::remove_all(tmp / "config");
    // What a killed unpack leaves: its lock went with it.
    put(joinPath(staging(), "ffmpeg-7/bin/zz-0001.txt"), "1");
    std::string source = "运行目录";
    switch (found) {
      case Found::InBin: testing::putPrograms(bin()); break;
      case Found::ThroughTheStore:
        testing::putPrograms(tmp / "tools");
        ASSERT_TRUE(writeRegistryFFmpeg(tmp / "tools"));
        source = "注册表";
        break;
      case Found::Downloaded:
        package(testing::programEntries("ffmpeg-7/bin"));
        source = "在线下载";
        break;
    }
    auto r = run();
    ASSERT_TRUE(r) << r.error().msg;
    EXPECT_EQ(r->Source, source);
    EXPECT_FALSE(fs::exists(staging()));
  }
}

TEST_F(FinalMoves, AStartSparesTheStagingFolderOfALiveUnpack) {
  auto entries = testing::programEntries("ffmpeg-7/bin");
  std::ranges::move(smallFiles("", 300), std::back_inserter(entries));
  const std::string pkg = package(entries);
  fs::create_directories(bin());
  testing::putPrograms(tmp / "tools");
  ASSERT_TRUE(writeRegistryFFmpeg(tmp / "tools"));

  testing::UnpackStoppedInMoves live(pkg, bin(), 38);
  ASSERT_TRUE(live.stopped());
  const auto staged = testing::namesIn(staging());
  auto r = run();
  ASSERT_TRUE(r) << r.error().msg;
  EXPECT_EQ(r->Source, "注册表");
  EXPECT_EQ(testing::namesIn(staging()), staged);
  // Nor does another unpack into the same folder take it over.
  EXPECT_FALSE(extract7z(pkg, bin()));
  EXPECT_EQ(testing::namesIn(staging()), staged);

  live.kill();  // its lock goes with it
  r = run();
  ASSERT_TRUE(r) << r.error().msg;
  EXPECT_FALSE(fs::exists(staging()));
}

TEST_F(FinalMoves, AFailedListingFailsTheUnpack) {
  struct Case {
    const char* what;
    std::string folder;  // the staged folder whose listing fails, below the staging folder
    std::string before;  // a folder below bin that is there before, or ""
  };
  const std::vector<Case> cases = {
      {"the staging folder itself", "", ""},
      {"a folder merged into one that is there", "ffmpeg-7", "ffmpeg-7"},
      {"a folder further down", "ffmpeg-7/bin", "ffmpeg-7/bin"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    freshBin(c.before);
    auto entries = testing::programEntries("ffmpeg-7/bin");
    std::ranges::move(smallFiles("ffmpeg-7/bin", 20), std::back_inserter(entries));
    std::ranges::move(smallFiles("", 20), std::back_inserter(entries));
    package(entries);
    const std::string failing = joinPath(staging(), c.folder);
    UnpackHooks hooks;
    hooks.listed = [failing](const std::string& folder, Result<void> listed) -> Result<void> {
      if (folder == failing) return fail(Error{pathError("read", folder, EIO)});
      return listed;
    };
    setUnpackHooks(std::move(hooks));

    auto r = run();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().msg, "组件错误：组件包解压失败（read " + failing + ": " + std::strerror(EIO) + "）。");
    EXPECT_EQ(srv.hits("/pkg.7z"), 1);
    EXPECT_EQ(findFfmpegDir(bin(), 4), "");
    EXPECT_FALSE(fs::exists(staging()));
    setUnpackHooks({});
  }
}

}  // namespace
}  // namespace plenko

// The job folders in the temp root: which ones the sweep removes, and how a job's folder is named.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "core/paths.h"
#include "engine/job.h"
#include "support/runlog_tail.h"
#include "support/tempdir.h"

namespace plenko {
namespace {

namespace fs = std::filesystem;
using testing::namesIn;
using testing::TempDir;
using testing::slurp;
using testing::writeFile;

TEST(JobFolderName, FollowsTheLettersUnderscoreDigitsRule) {
  struct Case {
    const char* name;
    bool job;
  } cases[] = {
      {"flip_1718000000123456", true}, {"scroll_5", true}, {"abc_7", true},  {"z_0", true},
      {"Flip_1", false},               {"flip_", false},   {"_12", false},   {"flip_12a", false},
      {"a_b_1", false},                {"flip-12", false}, {"flip", false},  {"flip_1_", false},
      {"", false},                     {"flip_-1", false}, {"fl1p_1", false}, {"ä_1", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isJobFolderName(c.name), c.job) << c.name;
}

TEST(CleanupTemp, RemovesOnlyJobFoldersAndNeverFiles) {
  TempDir root;
  for (const char* d : {"flip_1718000000123456", "scroll_5", "abc_7", "Flip_1", "flip_", "_12", "flip_12a",
                        "a_b_1", "flip-12"}) {
    fs::create_directories(root / d);
  }
  // Job folders go with everything inside them.
  fs::create_directories(root / "scroll_5/deep/er");
  writeFile(root / "scroll_5/deep/er/video_no_audio.mp4", "x");
  writeFile(root / "flip_9", "a file with a job folder's name");
  writeFile(root / "run.log", "log");
  // A link with a job folder's name is not a folder of ours: neither it nor its target goes.
  TempDir outside;
  writeFile(outside / "keep.txt", "keep");
  fs::create_directory_symlink(outside.path(), root / "flip_3");

  testing::RunLogTail runLog;
  cleanupTemp(root.path());

  EXPECT_EQ(namesIn(root.path()), (std::set<std::string>{"Flip_1", "flip_", "_12", "flip_12a", "a_b_1", "flip-12",
                                                         "flip_9", "run.log", "flip_3"}));
  EXPECT_EQ(slurp(outside / "keep.txt"), "keep");
  EXPECT_EQ(slurp(root / "flip_9"), "a file with a job folder's name");
  // The count goes to the run log only.
  const std::string added = runLog.added();
  EXPECT_NE(added.find(" [清理] 已删除 3 个临时文件夹\n"), std::string::npos) << added;

  // A sweep that deletes nothing writes no line (other test programs may log lines of their own
  // meanwhile: the run log is shared).
  testing::RunLogTail quiet;
  cleanupTemp(root.path());
  EXPECT_EQ(quiet.added().find("[清理]"), std::string::npos) << quiet.added();
}

TEST(CleanupTemp, MissingRootIsLeftAlone) {
  TempDir root;
  cleanupTemp(root / "missing");
  EXPECT_FALSE(fs::exists(root / "missing"));
}

TEST(CreateTempSubdir, NamesTheFolderByPrefixAndStartTime) {
  TempDir root;
  auto madeA = createTempSubdir(root / "not/yet", "flip");
  auto madeB = createTempSubdir(root / "not/yet", "scroll");
  ASSERT_TRUE(madeA && madeB);
  const std::string a = *madeA, b = *madeB;
  for (const auto& dir : {a, b}) {
    EXPECT_TRUE(fs::is_directory(dir)) << dir;
    EXPECT_EQ(dirName(dir), root / "not/yet");
    EXPECT_TRUE(isJobFolderName(baseName(dir))) << dir;
  }
  EXPECT_TRUE(baseName(a).starts_with("flip_"));
  EXPECT_TRUE(baseName(b).starts_with("scroll_"));
  // The number is the time in Unix microseconds: sixteen digits in this era.
  EXPECT_EQ(baseName(a).size(), std::string("flip_").size() + 16);
  // So a later job sweeps up what an earlier one left.
  cleanupTemp(root / "not/yet");
  EXPECT_TRUE(namesIn(root / "not/yet").empty());
}

}  // namespace
}  // namespace plenko

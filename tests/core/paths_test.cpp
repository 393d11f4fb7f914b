#include "core/paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "core/util.h"
#include "support/env.h"
#include "support/tempdir.h"

namespace plenko {
namespace {

using testing::TempDir;

TEST(Paths, LexicalClean) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"", "."},          {".", "."},           {"/", "/"},          {"a//b", "a/b"},
      {"a/./b/", "a/b"},  {"a/../b", "b"},      {"../a", "../a"},    {"a/../..", ".."},
      {"/../a", "/a"},    {"/a/b/../../..", "/"}, {"./data", "data"}, {"a/b/c/../../d", "a/d"},
  };
  for (const auto& c : cases) EXPECT_EQ(cleanPath(c.in), c.want) << c.in;
}

TEST(Paths, JoinDirAndBase) {
  EXPECT_EQ(joinPath("/opt/plenko", "temp"), "/opt/plenko/temp");
  EXPECT_EQ(joinPath(".", "data"), "data");
  EXPECT_EQ(joinPath("data", "plenko.json"), "data/plenko.json");
  EXPECT_EQ(joinPath("", "a", "", "b/"), "a/b");
  EXPECT_EQ(joinPath("", ""), "");
  EXPECT_EQ(joinPath("/a/b", "../c"), "/a/c");

  EXPECT_EQ(dirName("/a/b/c.pdf"), "/a/b");
  EXPECT_EQ(dirName("c.pdf"), ".");
  EXPECT_EQ(dirName("/c.pdf"), "/");
  EXPECT_EQ(baseName("/a/b/c.pdf"), "c.pdf");
  EXPECT_EQ(baseName("/a/b/"), "b");
  EXPECT_EQ(baseName("/"), "/");
  EXPECT_EQ(baseName(""), ".");
}

TEST(Paths, ProgramFoldersFollowTheProgramFile) {
  // The test program lives in the build's tests folder.
  EXPECT_EQ(exeDir(), cleanPath(PLENKO_TEST_BINARY_DIR "/tests"));
  {
    // Computed once, from the program file: another working folder leaves it as it was.
    TempDir elsewhere;
    const std::filesystem::path was = std::filesystem::current_path();
    std::filesystem::current_path(elsewhere.path());
    EXPECT_EQ(exeDir(), cleanPath(PLENKO_TEST_BINARY_DIR "/tests"));
    std::filesystem::current_path(was);
  }
  EXPECT_EQ(dataDir(), exeDir() + "/data");
  EXPECT_EQ(settingsFile(), exeDir() + "/data/plenko.json");
  EXPECT_EQ(tempRoot(), exeDir() + "/temp");
  EXPECT_TRUE(isDir(tempRoot()));
}

TEST(Paths, TempRootFallsBackToSystemTemp) {
  TempDir t;
  testing::writeFile(t / "file", "x");
  std::string root;
  {
    testing::ScopedEnv tmpdir("TMPDIR", t.path());
    // A program folder whose "temp" cannot be made (its place holds a file).
    root = tempRootFor(t / "file");
  }
  EXPECT_EQ(root, t / "plenko_temp");
  EXPECT_TRUE(isDir(root));

  EXPECT_EQ(tempRootFor(t / "prog"), t / "prog/temp");
  EXPECT_TRUE(isDir(t / "prog/temp"));
}

TEST(MakeDirs, CreatesParentsAndReportsWhatBlocksIt) {
  TempDir t;
  auto made = makeDirs(t / "a/b/c");
  EXPECT_TRUE(made) << made.error().msg;
  EXPECT_TRUE(isDir(t / "a/b/c"));
  struct stat st{};
  ASSERT_EQ(::stat((t / "a/b").c_str(), &st), 0);
  mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(st.st_mode & 0777, 0755u & ~mask);
  EXPECT_TRUE(makeDirs(t / "a/b/c")) << "an existing folder is fine";

  testing::writeFile(t / "f", "x");
  auto onFile = makeDirs(t / "f");
  ASSERT_FALSE(onFile);
  EXPECT_EQ(onFile.error().msg, "mkdir " + (t / "f") + ": Not a directory");
  auto underFile = makeDirs(t / "f/sub/deeper");
  ASSERT_FALSE(underFile);
  std::string under = underFile.error().msg;
  EXPECT_TRUE(under.starts_with("mkdir " + (t / "f/sub") + ": ")) << under;
  EXPECT_FALSE(isDir(t / "f/sub"));
}

}  // namespace
}  // namespace plenko

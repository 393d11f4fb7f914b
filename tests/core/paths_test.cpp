#include "core/paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>

#include "core/format.h"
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

// A program folder whose "temp" cannot be made falls back to a folder of the user's own in the
// system temp folder, made private. (What is there under that name already: see the host's
// program folder tests.)
TEST(Paths, TempRootFallsBackToAFolderOfTheUsersOwn) {
  TempDir t;
  testing::writeFile(t / "file", "x");
  std::filesystem::create_directory(t / "sys");
  std::string root;
  {
    testing::ScopedEnv tmpdir("TMPDIR", t / "sys");
    // A program folder whose "temp" cannot be made (its place holds a file).
    root = tempRootFor(t / "file");
  }
  EXPECT_EQ(root, t / strf("sys/plenko_temp-%d", static_cast<long>(::geteuid())));
  struct stat st {};
  ASSERT_EQ(::lstat(root.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_uid, ::geteuid());
  EXPECT_EQ(st.st_mode & 07777, 0700u);

  EXPECT_EQ(tempRootFor(t / "prog"), t / "prog/temp");
  EXPECT_TRUE(isDir(t / "prog/temp"));
}

// Run from an AppImage, the program file lies in the AppImage's mount (APPDIR) and the file the
// user keeps is the AppImage (APPIMAGE). Both must hold, or the program file is what counts.
TEST(Paths, OwnProgramFileOfAnAppImage) {
  TempDir t;
  std::filesystem::create_directories(t / "mount/usr/bin");
  testing::writeFile(t / "mount/usr/bin/plenko", "program");
  testing::writeFile(t / "Plenko.AppImage", "image");
  std::filesystem::create_directory(t / "folder.AppImage");
  std::filesystem::create_directory_symlink(t / "mount", t / "mountlink");
  std::filesystem::create_symlink(t / "Plenko.AppImage", t / "linked.AppImage");
  // The system names the program file with every link resolved.
  const std::string exe = std::filesystem::canonical(t / "mount/usr/bin/plenko").string();
  const std::string image = t / "Plenko.AppImage";
  const std::string mount = dirName(dirName(dirName(exe)));

  const struct {
    const char* what;
    std::optional<std::string> appImage, appDir;  // nullopt: unset
    std::string want;
  } cases[] = {
      {"both hold", image, mount, image},
      {"APPDIR with a trailing separator", image, mount + "/", image},
      {"APPDIR is a link to the mount", image, t / "mountlink", image},
      {"APPIMAGE is a link to a file", t / "linked.AppImage", t / "mount", t / "linked.AppImage"},
      {"APPIMAGE unset", std::nullopt, t / "mount", exe},
      {"APPIMAGE empty", "", t / "mount", exe},
      {"APPDIR unset", image, std::nullopt, exe},
      {"APPDIR empty", image, "", exe},
      {"APPIMAGE a folder", t / "folder.AppImage", t / "mount", exe},
      {"APPIMAGE missing", t / "gone.AppImage", t / "mount", exe},
      {"program file outside APPDIR", image, t / "folder.AppImage", exe},
      {"APPDIR only begins like the program's folder", image, t / "mou", exe},
      {"APPDIR is the program file itself", image, exe, exe},
  };
  for (const auto& c : cases) {
    const char* appImage = c.appImage ? c.appImage->c_str() : nullptr;
    const char* appDir = c.appDir ? c.appDir->c_str() : nullptr;
    EXPECT_EQ(ownProgramFileFrom(exe, appImage, appDir), c.want) << c.what;
  }
  EXPECT_EQ(ownProgramFileFrom("", image.c_str(), mount.c_str()), "") << "no program file";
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

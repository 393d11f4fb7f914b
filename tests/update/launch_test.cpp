#include "update/launch.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <thread>

#include "support/tempdir.h"

namespace plenko {
namespace {

using testing::slurp;
using testing::TempDir;
using testing::writeFile;

// Waits (briefly) for a file that a started program writes.
std::string awaitFile(const std::string& path) {
  auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < limit) {
    if (std::filesystem::exists(path)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));  // let the writer finish its line
      return slurp(path);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return "<never written>";
}

void writeScript(const std::string& path, const std::string& body) {
  writeFile(path, "#!/bin/sh\n" + body + "\n");
  ::chmod(path.c_str(), 0755);
}

TEST(LaunchUpdate, OnlyProgramFilesOfTheProgramFolder) {
  TempDir dir, other;
  std::filesystem::create_directory(dir / "sub");
  const std::pair<std::string, const char*> cases[] = {
      {"", "路径为空"},
      {" \t\u3000", "路径为空"},
      {dir / "notes.txt", "只允许启动程序文件"},
      {dir / "plenko", "只允许启动程序文件"},
      {dir / "x.AppImage.part", "只允许启动程序文件"},
      {other / "x.AppImage", "只允许启动本程序目录下的文件"},
      {dir / "../x.AppImage", "只允许启动本程序目录下的文件"},
      {dir / "sub/../../x.AppImage", "只允许启动本程序目录下的文件"},
      {"x.AppImage", "只允许启动本程序目录下的文件"},  // relative: against the working folder
      {"/x.AppImage", "只允许启动本程序目录下的文件"},
  };
  for (const auto& [path, err] : cases) {
    auto r = launchUpdateIn(path, dir.path());
    ASSERT_FALSE(r) << path;
    EXPECT_EQ(r.error().msg, err) << path;
  }
}

TEST(LaunchUpdate, StartsTheFileWhateverTheCaseOfItsExtension) {
  TempDir dir;
  std::filesystem::create_directory(dir / "sub");
  for (std::string name : {"New.APPIMAGE", "sub/n.appimage"}) {
    const std::string file = dir / name;
    writeScript(file, "echo started > \"$0.ran\"");
    auto r = launchUpdateIn("  " + file + " ", dir.path());
    ASSERT_TRUE(r) << name << ": " << r.error().msg;
    EXPECT_EQ(awaitFile(file + ".ran"), "started\n") << name;
  }
}

TEST(LaunchUpdate, AMissingFileFailsToStart) {
  TempDir dir;
  auto r = launchUpdateIn(dir / "gone.AppImage", dir.path());
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().msg.starts_with("启动失败：")) << r.error().msg;
  EXPECT_GT(r.error().msg.size(), std::string("启动失败：").size());
}

// PATH pointing at a folder of fake programs for the length of one test.
class FakePrograms {
 public:
  FakePrograms() : old_(getenv("PATH") ? getenv("PATH") : "") { ::setenv("PATH", bin.path().c_str(), 1); }
  ~FakePrograms() { ::setenv("PATH", old_.c_str(), 1); }
  TempDir bin;

 private:
  std::string old_;
};

TEST(RevealUpdate, AsksTheFileManagerToSelectTheFile) {
  FakePrograms fake;
  writeScript(fake.bin / "gdbus", "printf '%s\\n' \"$@\" > \"" + (fake.bin / "gdbus.args") + "\"");
  writeScript(fake.bin / "xdg-open", "echo \"$1\" > \"" + (fake.bin / "xdg.args") + "\"");
  ASSERT_TRUE(revealUpdate(" /opt/my apps/新 版.AppImage "));
  const std::string args = slurp(fake.bin / "gdbus.args");
  EXPECT_NE(args.find("org.freedesktop.FileManager1.ShowItems\n"), std::string::npos) << args;
  EXPECT_NE(args.find("['file:///opt/my%20apps/%E6%96%B0%20%E7%89%88.AppImage']\n"), std::string::npos) << args;
  EXPECT_FALSE(std::filesystem::exists(fake.bin / "xdg.args"));
}

TEST(RevealUpdate, FallsBackToOpeningTheFolder) {
  FakePrograms fake;
  writeScript(fake.bin / "gdbus", "exit 1");
  writeScript(fake.bin / "xdg-open", "echo \"$1\" > \"" + (fake.bin / "xdg.args") + "\"");
  ASSERT_TRUE(revealUpdate("/opt/p/x.AppImage"));
  EXPECT_EQ(awaitFile(fake.bin / "xdg.args"), "/opt/p\n");
}

TEST(RevealUpdate, Failures) {
  auto empty = revealUpdate("  ");
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().msg, "路径为空");

  FakePrograms nothing;  // neither program can be found
  auto r = revealUpdate("/opt/p/x.AppImage");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().msg.starts_with("打开资源管理器失败：启动失败：")) << r.error().msg;
}

TEST(FileURI, EscapesAllButUnreservedBytes) {
  EXPECT_EQ(fileURI("/a b/c'd,e%f/中"), "file:///a%20b/c%27d%2Ce%25f/%E4%B8%AD");
  EXPECT_EQ(fileURI("/A-z_0.9~"), "file:///A-z_0.9~");
}

}  // namespace
}  // namespace plenko

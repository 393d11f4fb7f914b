/*
 * Tests launchUpdateIn, which starts a file only if its extension is .AppImage in any letter case
 * and it lies inside the given program folder, and revealUpdate, which asks the desktop layer to
 * show a file selected. Scripts started by a launch prove they ran by writing a file, which
 * awaitLine polls. FakeDesktop swaps the desktop handler for its lifetime, so no real file manager
 * is opened.
 */
#include "update/launch.h"

#include <filesystem>
#include <gtest/gtest.h>

#include "platform/desktop.h"
#include "support/tempdir.h"
#include "support/wait.h"

namespace plenko {
namespace {

using testing::slurp;
using testing::TempDir;

// Waits for the line that a started program writes to a file.
std::string awaitLine(const std::string& path) {
  std::string got;
  // The text is read again until it ends in a line feed, so a half-written file is never taken; on
  // timeout a marker comes back that no expected value equals.
  if (!testing::waitUntil([&] { return (got = slurp(path)).ends_with('\n'); })) return "<never written>";
  return got;
}

TEST(LaunchUpdate, OnlyProgramFilesOfTheProgramFolder) {
  TempDir dir, other;
  std::filesystem::create_directory(dir / "sub");
  // Refused: a path that is blank after trimming; any extension other than .AppImage, including a
  // trailing .part; paths that leave the folder, with ".." steps that climb out; and relative
  // paths, which are taken against the working folder and not the program folder.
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
    // $0 is the script's own path, so each run writes its mark next to itself.
    testing::writeScript(file, "echo started > \"$0.ran\"\n");
    // The spaces around the path are trimmed before the checks.
    auto r = launchUpdateIn("  " + file + " ", dir.path());
    ASSERT_TRUE(r) << name << ": " << r.error().msg;
    EXPECT_EQ(awaitLine(file + ".ran"), "started\n") << name;
  }
}

TEST(LaunchUpdate, AMissingFileFailsToStart) {
  TempDir dir;
  auto r = launchUpdateIn(dir / "gone.AppImage", dir.path());
  ASSERT_FALSE(r);
  // The system's reason varies, so only the prefix and that some text follows it are checked.
  EXPECT_TRUE(r.error().msg.starts_with("启动失败：")) << r.error().msg;
  EXPECT_GT(r.error().msg.size(), std::string("启动失败：").size());
}

// The user sees this text as it is: it names the file by its name, never by the folder it lies in,
// and gives the system's reason.
TEST(LaunchUpdate, AFailedStartNamesTheFileAndTheReason) {
  TempDir dir;
  std::filesystem::create_directory(dir / "新 版");
  const std::string notAProgram = dir / "新 版/Plenko-1.7.AppImage";
  // 2 << 20 is 2,097,152 bytes of 'x', marked executable; the second file has the ELF magic but
  // mode 0644, so the start fails on permission.
  testing::writeFile(notAProgram, std::string(2 << 20, 'x'));  // neither ELF nor a script
  std::filesystem::permissions(notAProgram, std::filesystem::perms(0755));
  const std::string notExecutable = dir / "plenko_1.7.AppImage";
  testing::writeFile(notExecutable, "\177ELF");
  std::filesystem::permissions(notExecutable, std::filesystem::perms(0644));
  const std::pair<std::string, const char*> cases[] = {
      {notAProgram, "启动失败：Plenko-1.7.AppImage: Exec format error"},
      {notExecutable, "启动失败：plenko_1.7.AppImage: Permission denied"},
      {dir / "gone.AppImage", "启动失败：gone.AppImage: No such file or directory"},
  };
  for (const auto& [path, err] : cases) {
    auto r = launchUpdateIn(path, dir.path());
    ASSERT_FALSE(r) << path;
    EXPECT_EQ(r.error().msg, err) << path;
  }
}

// Records what reaches the desktop instead of starting anything.
class FakeDesktop {
 public:
  explicit FakeDesktop(Result<void> answer = {}) {
    // The handler captures this, so the destructor must clear it before the object goes away; each
    // request is recorded in seen, and the same answer is returned every time.
    setDesktopHandler([this, answer](const DesktopRequest& r) -> Result<void> {
      seen.push_back(r);
      return answer;
    });
  }
  ~FakeDesktop() { setDesktopHandler(nullptr); }
  std::vector<DesktopRequest> seen;
};

TEST(RevealUpdate, ShowsTheFileSelected) {
  FakeDesktop desktop;
  // The path is trimmed before it reaches the desktop, and it is sent as a request to show the
  // item.
  ASSERT_TRUE(revealUpdate(" /opt/my apps/新 版.AppImage\t"));
  ASSERT_EQ(desktop.seen.size(), 1u);
  EXPECT_EQ(desktop.seen[0].kind, DesktopRequest::Kind::ShowItem);
  EXPECT_EQ(desktop.seen[0].target, "/opt/my apps/新 版.AppImage");
}

TEST(RevealUpdate, Failures) {
  // The handler's error comes back behind a prefix, and a blank path is refused before the desktop
  // is reached at all.
  FakeDesktop desktop(std::unexpected(Error{"启动失败：exec: \"xdg-open\": No such file or directory"}));
  auto empty = revealUpdate(" \u3000 ");
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().msg, "路径为空");
  EXPECT_TRUE(desktop.seen.empty());

  auto r = revealUpdate("/opt/p/x.AppImage");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().msg, "打开资源管理器失败：启动失败：exec: \"xdg-open\": No such file or directory");
}

}  // namespace
}  // namespace plenko

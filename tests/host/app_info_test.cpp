/*
 * Checks the app's "app_info" command and the helpers behind it: the ten string fields it answers,
 * which all derive from the folder of the running program, the rule for offering a default music
 * folder, and the start line that initPaths writes to the run log. Most tests build a fresh App
 * and call it through Call with a JSON argument or nullptr. The music-folder tests call
 * defaultMusicDirFor directly on a temporary folder, and one of them changes the working folder
 * and restores it at the end.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "core/paths.h"
#include "core/runlog.h"
#include "host/app.h"
#include "host/app_info.h"
#include "support/tempdir.h"

namespace plenko {
namespace {

using testing::TempDir;

TEST(AppInfo, AnswersTheTenTextsOfTheRunningProgram) {
  App app;
  auto r = app.Call("app_info", nullptr);
  ASSERT_TRUE(r);
  const Json& info = *r;
  ASSERT_TRUE(info.is_object());
  // The count pins the set exactly: an extra key fails here, and a missing one fails in the loop
  // below.
  EXPECT_EQ(info.size(), 10u);
  for (const char* key : {"version", "exeDir", "tempDir", "dataDir", "settingsFile", "defaultMusicDir", "soft_name",
                          "exe_path", "exe_dir", "help_url"}) {
    ASSERT_TRUE(info.contains(key)) << key;
    EXPECT_TRUE(info[key].is_string()) << key;
  }
  EXPECT_EQ(info["version"], "1.6");
  EXPECT_EQ(info["soft_name"], "Plenko");
  EXPECT_EQ(info["help_url"], "");
  EXPECT_EQ(info["exeDir"], exeDir());
  EXPECT_EQ(info["exe_dir"], info["exeDir"]);
  EXPECT_EQ(info["tempDir"], joinPath(exeDir(), "temp"));
  EXPECT_EQ(info["dataDir"], joinPath(exeDir(), "data"));
  EXPECT_EQ(info["settingsFile"], joinPath(exeDir(), "data", "plenko.json"));
  // The executable path is compared in canonical form, with links resolved, and its folder must
  // equal exeDir, so exeDir is the real folder of the binary.
  EXPECT_EQ(info["exe_path"], std::filesystem::canonical("/proc/self/exe").string());
  EXPECT_EQ(dirName(info["exe_path"].get<std::string>()), exeDir());
  // Asking for the temp folder makes it.
  EXPECT_TRUE(std::filesystem::is_directory(info["tempDir"].get<std::string>()));
}

TEST(AppInfo, ArgumentsAreIgnored) {
  App app;
  Json args{{"version", "9"}, {"exeDir", "/x"}};
  // Arguments that name real keys of the answer still change nothing; both calls must give equal
  // JSON.
  auto withArgs = app.Call("app_info", &args);
  auto without = app.Call("app_info", nullptr);
  ASSERT_TRUE(withArgs && without);
  EXPECT_EQ(*withArgs, *without);
}

TEST(AppInfo, DefaultMusicFolderIsOfferedOnlyWhenItIsAFolder) {
  TempDir prog;
  EXPECT_EQ(defaultMusicDirFor(prog.path()), "") << "missing";

  testing::writeFile(prog / "music", "not a folder");
  EXPECT_EQ(defaultMusicDirFor(prog.path()), "") << "a file named music";
  std::filesystem::remove(prog / "music");

  std::filesystem::create_directory(prog / "music");
  // The trailing slash on the program folder checks that the join does not leave a doubled
  // separator in the answer.
  EXPECT_EQ(defaultMusicDirFor(prog.path() + "/"), prog / "music") << "a folder, joined and cleaned";
  std::filesystem::remove(prog / "music");

  // A link is followed.
  std::filesystem::create_directory(prog / "songs");
  std::filesystem::create_directory_symlink(prog / "songs", prog / "music");
  EXPECT_EQ(defaultMusicDirFor(prog.path()), prog / "music");
  std::filesystem::remove(prog / "music");
  // A symlink to a missing target counts as absent, because the check follows the link before
  // asking for a folder.
  std::filesystem::create_symlink(prog / "nowhere", prog / "music");
  EXPECT_EQ(defaultMusicDirFor(prog.path()), "") << "a dangling link";
}

TEST(AppInfo, AProgramFolderOfDotSeeksMusicInTheWorkingFolder) {
  TempDir work;
  auto old = std::filesystem::current_path();
  std::filesystem::current_path(work.path());
  EXPECT_EQ(defaultMusicDirFor("."), "");
  std::filesystem::create_directory("music");
  // With "." the answer keeps the relative form "music" rather than an absolute path.
  EXPECT_EQ(defaultMusicDirFor("."), "music");
  std::filesystem::current_path(old);
}

TEST(Startup, InitPathsMakesTheTempRootAndWritesTheStartLine) {
  App app;
  app.initPaths();
  std::string log = testing::slurp(joinPath(tempRoot(), "run.log"));
  std::string want = "启动 Plenko v1.6，运行目录 " + exeDir() + "\n";
  // Each line is "YYYY-MM-DD HH:MM:SS " and the message.
  size_t at = log.rfind(want);
  ASSERT_NE(at, std::string::npos) << log;
  ASSERT_GE(at, 20u);
  EXPECT_TRUE(at == 20 || log[at - 21] == '\n');
  EXPECT_EQ(log[at - 1], ' ');
}

TEST(Startup, NewAppStartsEmpty) {
  auto app = newApp();
  ASSERT_TRUE(app);
  EXPECT_FALSE(app->jobRunning());
  // Comparing the whole object means no extra fields exist before a component is set.
  EXPECT_EQ(app->componentStatus(), (Json{{"ready", false}, {"info", nullptr}, {"error", nullptr}}));
  // No window yet: events go nowhere and pickers answer "".
  app->emit("gen-log", "x");
  EXPECT_EQ(app->pickPDF(), "");
}

}  // namespace
}  // namespace plenko

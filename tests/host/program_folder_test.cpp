// Where the program keeps its files when its own folder is not the folder of its program file
// (an AppImage) or cannot take them (a read-only folder). The program works its folders out once
// per process, so each case starts a stand-in program afresh (program_probe) under the
// environment and mount view of the case.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/fdio.h"
#include "core/jsonx.h"
#include "core/paths.h"
#include "support/child.h"
#include "support/env.h"
#include "support/pdfmaker.h"
#include "support/tempdir.h"
#include "support/update_site.h"

namespace plenko {
namespace {

namespace fs = std::filesystem;
using testing::slurp;
using testing::TempDir;
using testing::writeFile;

const std::string kProbe = PLENKO_PROGRAM_PROBE;
const std::string kProbeDir = dirName(kProbe);

using EnvChange = std::pair<std::string, std::optional<std::string>>;  // nullopt: unset

// Where and as whom the probe starts: by default the built probe, as the test's user. With a
// `folder` that holds a copy of the probe (copyProbeInto), that copy is started: its folder
// read-only in the child's mount view (`readOnly`), or by "nobody" (`asAnotherUser`, from root).
struct Start {
  std::string folder;
  bool readOnly = false;
  bool asAnotherUser = false;
};

// Starts the probe with `args` (after the answer file) in a child of its own, with `env` changed,
// as `start` says. Answers what the probe wrote; nullopt (with the reason added as a failure)
// when it did not answer.
std::optional<Json> runProbe(const std::vector<std::string>& probeArgs, const std::vector<EnvChange>& env,
                             const Start& start = {}) {
  TempDir out;
  const std::string answer = out / "answer.json";
  if (start.asAnotherUser) fs::permissions(out.path(), fs::perms::all);
  auto said = testing::runInChild([&]() -> std::string {
    std::string program = kProbe;
    if (!start.folder.empty()) program = joinPath(start.folder, baseName(kProbe));
    if (start.readOnly) {
      if (auto why = testing::mountReadOnlyInOwnView(start.folder); !why.empty()) return "setup: " + why;
    }
    if (start.asAnotherUser && (::geteuid() != 0 || !testing::dropRootPrivileges())) {
      return "setup: cannot start as another user";
    }
    for (const auto& [name, value] : env) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
    std::vector<std::string> args{program, answer};
    args.insert(args.end(), probeArgs.begin(), probeArgs.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // Started by its path in the view just made, so that the system names the program file as
    // this view shows it (in a changed root, a file opened before the view was made is named by
    // its path outside that root).
    ::execv(program.c_str(), argv.data());
    return std::string("exec: ") + std::strerror(errno);
  });
  if (!said) {
    ADD_FAILURE() << "the probe did not end well";
    return std::nullopt;
  }
  if (!said->empty()) {
    ADD_FAILURE() << *said;
    return std::nullopt;
  }
  auto json = parseJSONObject(slurp(answer));
  if (!json) ADD_FAILURE() << "no answer: " << slurp(answer);
  return json;
}

// A copy of the probe in `folder`, to stand as the program file of a program folder of a test's own.
void copyProbeInto(const std::string& folder) {
  const std::string copy = joinPath(folder, baseName(kProbe));
  fs::copy_file(kProbe, copy);
  fs::permissions(copy, fs::perms::owner_all);
}

std::string text(const Json& j, const char* key) {
  return j.contains(key) && j[key].is_string() ? j[key].get<std::string>() : "<none>";
}

// ---------------------------------------------------------------------------------------------
// An AppImage: the program file lies in the AppImage's read-only mount (APPDIR), and the program
// folder is the one that holds the AppImage (APPIMAGE). Here the probe's build folder stands in
// for the mount.

TEST(AppImage, TheFolderThatHoldsTheAppImageIsTheProgramFolder) {
  TempDir home, elsewhere;
  const std::string appImage = home / "Plenko.AppImage";
  writeFile(appImage, "an AppImage");
  fs::create_directory(home / "folder.AppImage");
  const std::string built = fs::canonical(kProbeDir).string();
  const std::string probeFile = fs::canonical(kProbe).string();

  const struct {
    const char* what;
    std::optional<std::string> appImage, appDir;
    bool fromAppImage;
  } cases[] = {
      {"running from an AppImage", appImage, built, true},
      {"APPDIR above the program file's folder", appImage, dirName(built), true},
      {"APPIMAGE names a folder", home / "folder.AppImage", built, false},
      {"APPIMAGE names nothing", home / "gone.AppImage", built, false},
      {"the program file is not inside APPDIR", appImage, elsewhere.path(), false},
      {"APPDIR only begins like the program file's folder", appImage, built.substr(0, built.size() - 1), false},
      {"APPDIR unset", appImage, std::nullopt, false},
      {"APPIMAGE unset", std::nullopt, built, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto said = runProbe({"info"}, {{"APPIMAGE", c.appImage}, {"APPDIR", c.appDir}});
    ASSERT_TRUE(said);
    const Json& info = (*said)["app_info"];
    const std::string dir = c.fromAppImage ? home.path() : built;
    EXPECT_EQ(text(info, "exeDir"), dir);
    EXPECT_EQ(text(info, "exe_dir"), dir);
    EXPECT_EQ(text(info, "dataDir"), dir + "/data");
    EXPECT_EQ(text(info, "settingsFile"), dir + "/data/plenko.json");
    EXPECT_EQ(text(info, "tempDir"), dir + "/temp");
    EXPECT_EQ(text(info, "exe_path"), c.fromAppImage ? appImage : probeFile);
    // The update lands beside the program and takes the AppImage for the running program's file.
    EXPECT_EQ(text(*said, "update_dir"), dir);
    EXPECT_EQ(text(*said, "update_self"), c.fromAppImage ? appImage : probeFile);
    // Launching takes files beside the AppImage; the mount's files are outside the program folder.
    EXPECT_TRUE(text(*said, "launch_beside").starts_with("启动失败：")) << text(*said, "launch_beside");
    if (c.fromAppImage) {
      EXPECT_EQ(text(*said, "launch_in_mount"), "只允许启动本程序目录下的文件");
    } else {
      EXPECT_TRUE(text(*said, "launch_in_mount").starts_with("启动失败：")) << text(*said, "launch_in_mount");
    }
  }
  EXPECT_TRUE(fs::is_directory(home / "temp")) << "the temp root was made beside the AppImage";
}

// An update that carries the AppImage's own name is saved under another: the running AppImage is
// never written.
TEST(AppImage, AnUpdateOfTheSameNameLeavesTheRunningAppImageAlone) {
  TempDir home;
  const std::string appImage = home / "Plenko.AppImage";
  writeFile(appImage, "running");
  testing::NoProxy noProxy;
  testing::UpdateSite site;
  const std::string body = testing::elfBytes(1048576);
  site.setFile("Plenko.AppImage", {body});
  site.setIndex(Json{{"version", "1.9"}, {"url", site.fileURL("Plenko.AppImage")}}.dump());

  auto said =
      runProbe({"update", site.server()}, {{"APPIMAGE", appImage}, {"APPDIR", fs::canonical(kProbeDir).string()}});
  ASSERT_TRUE(said);
  EXPECT_EQ(text(*said, "saved"), home / "Plenko_1.9.AppImage");
  EXPECT_EQ(slurp(appImage), "running");
  EXPECT_TRUE(slurp(home / "Plenko_1.9.AppImage") == body) << "the update's bytes were not saved";
}

// ---------------------------------------------------------------------------------------------
// A read-only program folder: the temp root is a folder of the user's own in the system temp
// folder, which another user of the machine may have taken first.

// Every entry below `dir` (links not followed) with its type, mode, owner and content.
std::string snapshot(const std::string& dir) {
  std::string all;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    struct stat st {};
    const std::string path = it->path().string();
    if (::lstat(path.c_str(), &st) != 0) continue;
    all += path.substr(dir.size()) + strf(" %d %d:%d", st.st_mode, st.st_uid, st.st_gid);
    if (S_ISREG(st.st_mode)) all += " " + slurp(path);
    if (S_ISLNK(st.st_mode)) all += " -> " + fs::read_symlink(path).string();
    all += "\n";
  }
  return all;
}

// A folder that looks like a user's own: a file and a folder with a stale job folder's name.
void fillVictim(const std::string& dir) {
  writeFile(dir + "/marker.txt", "mine");
  fs::create_directory(dir + "/abc_123");
  writeFile(dir + "/abc_123/keep.txt", "keep");
}

// Root makes the read-only view and plants another user's folder; in a user view of one's own
// (the way without root) the ids would not be the test's.
TEST(ReadOnlyProgramFolder, TheTempRootIsAFolderOfTheUsersOwn) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: a mount view of its own and a folder of another user's";
  TempDir work, program;
  testing::writePDF(work / "doc.pdf", testing::samePages(1));
  // Read-only in every run, so one program folder serves them all.
  copyProbeInto(program.path());
  const std::string ownName = strf("plenko_temp-%d", static_cast<long>(::geteuid()));

  enum class Plant {
    Nothing,
    OldNameLink,        // "plenko_temp" leads into a folder of the user's
    OwnNameLink,        // the per-user name leads into a folder of the user's
    OwnNameDangling,    // the per-user name is a link to nothing
    OwnNameOtherOwner,  // a folder of another user's under the per-user name
    OwnNameMode,        // a folder of ours under the per-user name, with `mode`
    RunLogLink,         // our own folder, whose "run.log" leads to a file of the user's
  };
  enum class Root { OwnName, Fresh };
  const struct {
    const char* what;
    Plant plant;
    mode_t mode;
    Root root;
  } cases[] = {
      {"nothing there yet", Plant::Nothing, 0, Root::OwnName},
      {"a link under the old name", Plant::OldNameLink, 0, Root::OwnName},
      {"a link under the per-user name", Plant::OwnNameLink, 0, Root::Fresh},
      {"a link to nothing under the per-user name", Plant::OwnNameDangling, 0, Root::Fresh},
      {"a folder of another owner", Plant::OwnNameOtherOwner, 0700, Root::Fresh},
      {"a folder others can write", Plant::OwnNameMode, 0757, Root::Fresh},
      {"a folder the group can write", Plant::OwnNameMode, 0770, Root::Fresh},
      {"a folder anybody can write", Plant::OwnNameMode, 0777, Root::Fresh},
      {"our own folder, others may read it", Plant::OwnNameMode, 0755, Root::OwnName},
      {"a run.log link in our own folder", Plant::RunLogLink, 0700, Root::OwnName},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir sys, victim;
    fillVictim(victim.path());
    const std::string own = sys / ownName;
    // What must not change: the victim, or the folder planted under the per-user name.
    std::string watched = victim.path();
    switch (c.plant) {
      case Plant::Nothing: break;
      case Plant::OldNameLink: fs::create_directory_symlink(victim.path(), sys / "plenko_temp"); break;
      case Plant::OwnNameLink: fs::create_directory_symlink(victim.path(), own); break;
      case Plant::OwnNameDangling: fs::create_directory_symlink(sys / "nowhere", own); break;
      case Plant::OwnNameOtherOwner:
      case Plant::OwnNameMode:
        ASSERT_EQ(::mkdir(own.c_str(), 0700), 0);
        fillVictim(own);
        if (c.plant == Plant::OwnNameOtherOwner) {
          ASSERT_EQ(::chown(own.c_str(), 65534, 65534), 0);
        }
        ASSERT_EQ(::chmod(own.c_str(), c.mode), 0);
        if (c.root == Root::Fresh) watched = own;
        break;
      case Plant::RunLogLink:
        ASSERT_EQ(::mkdir(own.c_str(), 0700), 0);
        fs::create_symlink(victim / "marker.txt", own + "/run.log");
        break;
    }
    // A folder of our own under the per-user name is the root, swept as ever.
    const bool ours = c.plant == Plant::OwnNameMode && c.root == Root::OwnName;
    const std::string before = snapshot(watched);
    ASSERT_NE(before, "");

    auto said =
        runProbe({"job", work / "doc.pdf", work / "out.mp4"}, {{"TMPDIR", sys.path()}}, Start{program.path(), true});
    ASSERT_TRUE(said);
    const std::string root = text(*said, "root");
    EXPECT_EQ(text(*said, "job"), "ok");
    EXPECT_EQ(text(*said, "root_again"), root) << "one temp root for the process";
    if (c.root == Root::OwnName) {
      EXPECT_EQ(root, own);
    } else {
      EXPECT_EQ(dirName(root), sys.path());
      EXPECT_TRUE(baseName(root).starts_with(ownName + "-")) << root;
      EXPECT_EQ(baseName(root).size(), ownName.size() + 7) << root;
    }
    struct stat st {};
    ASSERT_EQ(::lstat(root.c_str(), &st), 0) << root;
    EXPECT_TRUE(S_ISDIR(st.st_mode)) << "a folder, not a link";
    EXPECT_EQ(st.st_uid, ::geteuid());
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    // The job worked in a folder of its own below the root, and the start went to its log.
    const Json& lines = (*said)["lines"];
    std::string jobDir;
    for (const auto& l : lines) {
      if (l.get<std::string>().starts_with("[临时目录] ")) jobDir = l.get<std::string>().substr(strlen("[临时目录] "));
    }
    EXPECT_EQ(dirName(jobDir), root);
    if (c.plant == Plant::RunLogLink) {
      EXPECT_TRUE(fs::is_symlink(root + "/run.log"));
    } else {
      EXPECT_NE(slurp(root + "/run.log").find(" 启动 Plenko"), std::string::npos);
    }

    EXPECT_EQ(snapshot(watched), before) << "something of the user's changed";
    EXPECT_FALSE(fs::exists(sys / "nowhere")) << "a link's target was made";
    if (c.plant == Plant::OldNameLink) {
      EXPECT_TRUE(fs::is_symlink(sys / "plenko_temp"));
    }
    if (ours) {
      EXPECT_FALSE(fs::exists(own + "/abc_123")) << "the stale folder in our own root stayed";
    }
    if (c.plant == Plant::OwnNameOtherOwner || c.plant == Plant::OwnNameMode) ::chmod(own.c_str(), 0700);
  }
}

// A program folder that holds a "temp" this user may not write: root's, as a first start by root
// or a package leaves it, run by another user; or on a read-only mount. The job and the run log
// go to the user's own folder, and the program names that folder as its temp folder.
TEST(UnwritableTempFolder, TheJobRunsInAFolderOfTheUsersOwn) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: a folder of root's run by another user, a mount view of its own";
  TempDir work;
  fs::permissions(work.path(), fs::perms::all);
  testing::writePDF(work / "doc.pdf", testing::samePages(1));
  const struct {
    const char* what;
    bool readOnly, asAnotherUser;
  } cases[] = {
      {"root's program folder run by another user", false, true},
      {"a read-only program folder", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir sys, program;
    fs::permissions(sys.path(), fs::perms::all | fs::perms::sticky_bit);
    fs::permissions(program.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                        fs::perms::others_read | fs::perms::others_exec);
    copyProbeInto(program.path());
    fs::permissions(program / baseName(kProbe), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                                    fs::perms::others_read | fs::perms::others_exec);
    ASSERT_EQ(::mkdir((program / "temp").c_str(), 0755), 0);
    const std::string output = work / (std::string(c.readOnly ? "ro" : "other") + ".mp4");

    auto said = runProbe({"job", work / "doc.pdf", output}, {{"TMPDIR", sys.path()}},
                         Start{program.path(), c.readOnly, c.asAnotherUser});
    ASSERT_TRUE(said);
    const long uid = (*said)["uid"].get<long>();
    EXPECT_EQ(uid, c.asAnotherUser ? 65534 : 0);
    const std::string root = text(*said, "root");
    EXPECT_EQ(text(*said, "job"), "ok");
    EXPECT_EQ(root, sys / strf("plenko_temp-%d", uid));
    EXPECT_EQ(text(*said, "root_again"), root);
    EXPECT_EQ(text(*said, "app_temp_dir"), root);
    struct stat st {};
    ASSERT_EQ(::lstat(root.c_str(), &st), 0) << root;
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(static_cast<long>(st.st_uid), uid);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    std::string jobDir;
    for (const auto& l : (*said)["lines"]) {
      if (l.get<std::string>().starts_with("[临时目录] ")) jobDir = l.get<std::string>().substr(strlen("[临时目录] "));
    }
    EXPECT_EQ(dirName(jobDir), root);
    EXPECT_NE(slurp(root + "/run.log").find(" 启动 Plenko"), std::string::npos);
    EXPECT_TRUE(fs::is_empty(program / "temp")) << "something was written into the program's temp";
    EXPECT_TRUE(fs::is_regular_file(output));
  }
}

}  // namespace
}  // namespace plenko

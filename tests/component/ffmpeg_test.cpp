/*
 * Tests how the ffmpeg component is found, checked, stored and installed: checkDir,
 * fromRegistryValue, the per-user store's reads and writes, findFfmpegDir's search below a root,
 * and ensureFFmpegWith run end to end through the Ensure fixture. The Ensure cases show the order
 * of lookup: bin below the program folder, then bin below the working folder, then the stored
 * value, and last a download from setup.packageURL that is unpacked into bin, searched and
 * recorded in the store. Each test has its own store below tmp, so one test's writes never reach
 * another. The fixture's run() clears the log lines and progress pairs it collects, so each
 * comparison covers one call only.
 */
#include "component/ffmpeg.h"
#include "component/install_lock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <set>

#include "core/paths.h"
#include "ensure_fixture.h"
#include "platform/registry.h"
#include "plenko/config.h"
#include "support/env.h"
#include "support/package_server.h"
#include "support/raw_server.h"
#include "support/sevenzip.h"
#include "support/tempdir.h"
#include "unpack_child.h"

namespace plenko {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::putPrograms;
using testing::Serve;
using testing::TempDir;

using testing::ComponentTest;
using testing::Ensure;
using testing::kFfmpeg;
using testing::kFfprobe;

using CheckDir = ComponentTest;

// Only a folder holding both programs as regular files passes; "half" lacks ffprobe and "dirs" has
// a folder where ffmpeg belongs.
TEST_F(CheckDir, BothProgramsAsFiles) {
  putPrograms(tmp / "full");
  fs::create_directories(tmp / "half");
  testing::writeFile(tmp / "half" + "/" + kFfmpeg, "ff");
  fs::create_directories(tmp / ("dirs/" + kFfmpeg));
  testing::writeFile(tmp / "dirs" + "/" + kFfprobe, "fp");

  // The trailing "/./" shows which paths are normalised: Dir keeps it, while the program paths are
  // built without it.
  auto full = checkDir(tmp / "full/./", "注册表");
  ASSERT_TRUE(full);
  EXPECT_EQ(full->Dir, tmp / "full/./");  // kept as given
  EXPECT_EQ(full->Ffmpeg, tmp / "full/" + kFfmpeg);
  EXPECT_EQ(full->Ffprobe, tmp / "full/" + kFfprobe);
  EXPECT_EQ(full->Source, "注册表");

  EXPECT_FALSE(checkDir(tmp / "half", "运行目录"));  // ffprobe missing
  EXPECT_FALSE(checkDir(tmp / "dirs", "运行目录"));  // a folder named like the program
  EXPECT_FALSE(checkDir(tmp / "nowhere", "运行目录"));
}

// A stored value is trimmed of blanks and quotes, then tried as a folder, as a folder with a bin
// subfolder, or as a program file whose folder is taken.
TEST_F(CheckDir, RegistryValueForms) {
  putPrograms(tmp / "tools");
  putPrograms(tmp / "pkg/bin");
  fs::create_directories(tmp / "tools/sub");
  const std::string tools = tmp / "tools";
  struct Case {
    std::string value;
    std::optional<std::string> dir;
  };
  // Worked case: `  "<tools>/ffmpeg"  ` loses the blanks and both quotes, names a file, and so
  // resolves to <tools>.
  const std::vector<Case> cases = {
      {tools, tools},
      {"  \"" + tools + "/" + kFfmpeg + "\"  ", tools},  // a program file, quoted, with blanks
      {"\"\"" + tools + "\"", tools},                    // any number of quotes
      {tmp / "pkg", tmp / "pkg/bin"},                    // a folder with a bin subfolder
      {tmp / "pkg/bin/" + kFfprobe, tmp / "pkg/bin"},
      {"   ", std::nullopt},
      {"\"\"", std::nullopt},
      {tmp / "nowhere", std::nullopt},
      {tools + "/sub", std::nullopt},  // only a file's folder is tried, never a folder's parent
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    auto r = fromRegistryValue(c.value);
    // Presence must match before r is dereferenced, so a wrongly missing result fails here rather
    // than crashing below.
    ASSERT_EQ(r.has_value(), c.dir.has_value());
    if (r) {
      EXPECT_EQ(r->Dir, *c.dir);
      EXPECT_EQ(r->Source, "注册表");
    }
  }
}

using RegistryValue = ComponentTest;

TEST_F(RegistryValue, WrittenAndReadBack) {
  // With no store file yet, the read gives the empty string rather than an error.
  EXPECT_EQ(readRegistryFFmpeg(), "");  // no store yet
  ASSERT_TRUE(writeRegistryFFmpeg("/opt/ffmpeg 6/bin"));
  EXPECT_EQ(readRegistryFFmpeg(), "/opt/ffmpeg 6/bin");
  EXPECT_TRUE(fs::exists(tmp / "config/zelkorsoft/registry.json"));

  // Another program's values stay; a value that is no text reads as empty.
  testing::writeFile(tmp / "config/zelkorsoft/registry.json", R"({"ffmpeg": 42, "other": "x"})");
  // A value that is present but not text reads the same as a missing one.
  EXPECT_EQ(readRegistryFFmpeg(), "");
  ASSERT_TRUE(writeRegistryFFmpeg("/b"));
  // Writing the ffmpeg value rewrites the file but keeps keys it does not own.
  EXPECT_EQ(readRegistryValue("other"), "x");
}

TEST_F(RegistryValue, WriteFailureMessage) {
  // A file in place of the config folder makes creating the store fail, which must surface as an
  // error with the fixed prefix.
  testing::writeFile(tmp / "config", "a file where the folder belongs");
  auto r = writeRegistryFFmpeg("/b");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().msg.starts_with("写入注册表失败: ")) << r.error().msg;
}

using FindDir = ComponentTest;

// The root itself is tried first, then its subfolders in byte order, each followed down before the
// next, to at most depth levels.
TEST_F(FindDir, DepthFirstInNameOrder) {
  const std::string root = tmp / "bin";
  struct Case {
    std::vector<std::string> places;  // folders below root that get both programs
    int depth;
    std::string found;                // relative to root; "-" for none
  };
  // Worked case: {"a/x/y", "b"} at depth 4 finds a/x/y because "a" sorts first and is searched
  // fully before "b"; "a/b/c/d/e" lies five levels down and is beyond depth 4.
  const std::vector<Case> cases = {
      {{""}, 0, ""},
      {{"a/b/c/d"}, 4, "a/b/c/d"},
      {{"a/b/c/d/e"}, 4, "-"},
      {{"a/b/c"}, 2, "-"},
      {{"a/x/y", "b"}, 4, "a/x/y"},  // deep in the earlier name wins over shallow in the later
      {{"b", "a/x/y"}, 4, "a/x/y"},
      {{"Zeta", "alpha"}, 4, "Zeta"},  // byte order: upper case first
      {{"m/n", ""}, 4, ""},            // the root itself first
      {{"_ffmpeg_unpack/x", "z"}, 4, "z"},  // a live unpack's staging folder holds nothing yet
      {{"_ffmpeg_unpack"}, 4, "-"},
      {{"a/_ffmpeg_unpack"}, 4, "a/_ffmpeg_unpack"},  // only the one directly in the root is the staging folder
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.places));
    fs::remove_all(root);
    fs::create_directories(root);
    for (const auto& p : c.places) putPrograms(joinPath(root, p));
    // "-" in the table stands for the empty string the function returns when nothing is found.
    std::string expect = c.found == "-" ? "" : joinPath(root, c.found);
    EXPECT_EQ(findFfmpegDir(root, c.depth), expect);
  }
  // A root that does not exist also gives the empty result rather than an error.
  EXPECT_EQ(findFfmpegDir(tmp / "missing", 4), "");
}

TEST_F(Ensure, ProgramFolderFirstWithoutTouchingTheStore) {
  // Both folders hold the programs; the program folder must win, and the missing config folder
  // shows the store was not written.
  putPrograms(bin());
  putPrograms(*setup.workingDir + "/bin");
  auto r = run();
  ASSERT_TRUE(r) << r.error().msg;
  EXPECT_EQ(r->Dir, bin());
  EXPECT_EQ(r->Source, "运行目录");
  EXPECT_EQ(lines, std::vector<std::string>{"[组件] 使用运行目录中的 ffmpeg: " + bin()});
  EXPECT_FALSE(fs::exists(tmp / "config"));
}

TEST_F(Ensure, WorkingFolderThenStore) {
  putPrograms(*setup.workingDir + "/bin");
  auto r = run();
  ASSERT_TRUE(r) << r.error().msg;
  EXPECT_EQ(r->Dir, *setup.workingDir + "/bin");
  EXPECT_EQ(r->Source, "运行目录");
  EXPECT_EQ(lines, std::vector<std::string>{"[组件] 使用运行目录中的 ffmpeg: " + *setup.workingDir + "/bin"});

  // Without a working folder the store is next; the log shows the value as stored.
  setup.workingDir.reset();
  putPrograms(tmp / "tools");
  // The value has blanks and quotes around a program file, so the log must show it as stored while
  // Dir is its cleaned folder.
  const std::string value = " \"" + (tmp / "tools/") + kFfmpeg + "\" ";
  ASSERT_TRUE(writeRegistryFFmpeg(value));
  r = run();
  ASSERT_TRUE(r) << r.error().msg;
  EXPECT_EQ(r->Dir, tmp / "tools");
  EXPECT_EQ(r->Source, "注册表");
  EXPECT_EQ(lines, std::vector<std::string>{"[组件] 使用注册表中记录的 ffmpeg: " + (tmp / "tools") +
                                             "（注册表值: " + value + "）"});
}

TEST_F(Ensure, InvalidStoreValueAndInvalidAddress) {
  // A blank stored value is ignored with one log line; each URL then fails the address check
  // without the download log line ever appearing.
  ASSERT_TRUE(writeRegistryFFmpeg("   "));
  for (const char* url : {"", "  ", "ftp://download.zelkor.example/pkg.7z", "download.zelkor.example/pkg.7z"}) {
    SCOPED_TRACE(url);
    setup.packageURL = url;
    auto r = run();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().msg, "组件错误：获取到的组件下载地址无效。");
    EXPECT_EQ(lines, std::vector<std::string>{"[组件] 注册表记录无效，忽略:    "});
  }
}

TEST_F(Ensure, FinalFailureIsNotRetried) {
  testing::PackageServer srv;
  // A 404 is final: the server is hit once and no pause follows.
  srv.serve("/missing.7z", "", {Serve::NotFound});
  setup.packageURL = srv.url("/missing.7z");
  // Were a retry pause taken, this 60 s value would stall the test far past any sensible time.
  setup.retryPause = 60s;  // a pause here would hang the test
  auto r = run();
  ASSERT_FALSE(r);
  const std::string msg = "组件错误：组件下载地址返回异常（HTTP 404）。";
  EXPECT_EQ(r.error().msg, msg);
  EXPECT_EQ(lines, (std::vector<std::string>{"[组件] 本地未发现 ffmpeg，正在下载组件…", "[组件] 第 1 次下载失败: " + msg}));
  EXPECT_EQ(srv.hits("/missing.7z"), 1);
}

TEST_F(Ensure, RetryableFailuresThreeTimesWithPausesBetween) {
  // A port nothing listens on gives a refused connection, which is retried.
  setup.packageURL = "http://127.0.0.1:" + std::to_string(testing::unusedPort()) + "/pkg.7z";
  setup.retryPause = 150ms;
  auto t0 = std::chrono::steady_clock::now();
  auto r = run();
  auto took = std::chrono::steady_clock::now() - t0;
  ASSERT_FALSE(r);
  const std::string msg = "组件错误：组件下载地址无法访问。";
  EXPECT_EQ(r.error().msg, msg);
  EXPECT_EQ(lines, (std::vector<std::string>{"[组件] 本地未发现 ffmpeg，正在下载组件…", "[组件] 第 1 次下载失败: " + msg,
                                             "[组件] 第 2 次下载失败: " + msg, "[组件] 第 3 次下载失败: " + msg}));
  // Three attempts mean two 150 ms pauses, so at least 300 ms must pass.
  EXPECT_GE(took, 300ms);  // two pauses, none after the last attempt
}

TEST_F(Ensure, ASilentServerIsGivenUpOnAtTheIdleLimitOfEachAttempt) {
  // The server reads the request head and then never answers, so only the idle limit can end each
  // attempt.
  testing::RawServer silent([](testing::RawConn& c) {
    c.readHead();
    c.holdOpen();
  });
  setup.packageURL = silent.url("/pkg.7z");
  setup.retryPause = 10ms;
  setup.limits.idleTimeout = 1s;
  const auto t0 = std::chrono::steady_clock::now();
  auto r = run();
  ASSERT_FALSE(r);
  const std::string msg = "组件错误：组件下载地址无法访问。";  // no answer head
  EXPECT_EQ(r.error().msg, msg);
  EXPECT_EQ(lines, (std::vector<std::string>{"[组件] 本地未发现 ffmpeg，正在下载组件…", "[组件] 第 1 次下载失败: " + msg,
                                             "[组件] 第 2 次下载失败: " + msg, "[组件] 第 3 次下载失败: " + msg}));
  // One connection per attempt shows each of the three attempts was made and timed out on its own.
  EXPECT_EQ(silent.connections(), 3);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 20s);  // three idle limits, not three overall ones
}

TEST_F(Ensure, SuccessOnSecondAttemptIsRecordedAndFoundNextTime) {
  testing::PackageServer srv;
  std::string pkg = makePackage(testing::programEntries("ffmpeg-7.0/bin"));
  // The first answer is cut short and the second is whole, so the install succeeds on the second
  // attempt.
  srv.serve("/pkg.7z", pkg, {Serve::CutShort, Serve::Whole});
  setup.packageURL = srv.url("/pkg.7z");
  auto r = run();
  ASSERT_TRUE(r) << r.error().msg;
  const std::string dir = bin() + "/ffmpeg-7.0/bin";
  EXPECT_EQ(r->Dir, dir);
  EXPECT_EQ(r->Ffmpeg, dir + "/" + kFfmpeg);
  EXPECT_EQ(r->Source, "在线下载");
  EXPECT_EQ(lines, (std::vector<std::string>{"[组件] 本地未发现 ffmpeg，正在下载组件…",
                                             "[组件] 第 1 次下载失败: 组件错误：组件包下载不完整。",
                                             "[组件] 已记录 ffmpeg 路径到注册表: " + dir}));
  // The second attempt counts from zero again: attempt 1 ended at half the package.
  ASSERT_GE(progress.size(), 2u);
  const auto size = static_cast<int64_t>(pkg.size());
  // The pair (size/2, size) is where the cut first attempt stopped; later pairs start over from
  // zero.
  EXPECT_NE(std::ranges::find(progress, std::pair<int64_t, int64_t>{size / 2, size}), progress.end());
  for (auto [done, total] : progress) {
    EXPECT_LE(done, size);
    EXPECT_EQ(total, size);
  }
  EXPECT_EQ(progress.back().first, size);
  EXPECT_EQ(readRegistryFFmpeg(), dir);
  // After a successful unpack, the downloaded package file is removed from bin.
  EXPECT_FALSE(fs::exists(bin() + "/_ffmpeg_download.7z"));

  // The next start finds it through the store: no download.
  auto again = run();
  ASSERT_TRUE(again) << again.error().msg;
  EXPECT_EQ(again->Source, "注册表");
  EXPECT_EQ(again->Dir, dir);
  // Still two hits: the second run is served by the stored value and downloads nothing.
  EXPECT_EQ(srv.hits("/pkg.7z"), 2);
}

TEST_F(Ensure, PackageLayouts) {
  testing::PackageServer srv;
  setup.packageURL = srv.url("/pkg.7z");
  struct Case {
    std::string folder;  // where the package holds the programs
    std::string found;   // below bin, or "-" for none
  };
  const std::vector<Case> cases = {
      {"", ""},
      {"a", "a"},
      {"a/b/c/d", "a/b/c/d"},
      {"a/b/c/d/e", "-"},
  };
  // bin and the store are removed for each case, so an earlier install or stored value cannot be
  // found.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    fs::remove_all(bin());
    fs::remove_all(tmp / "config");
    srv.serve("/pkg.7z", makePackage(testing::programEntries(c.folder)));
    auto r = run();
    if (c.found == "-") {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().msg, "组件错误：组件解压后未找到 ffmpeg.exe。");
      EXPECT_EQ(readRegistryFFmpeg(), "");
    } else {
      ASSERT_TRUE(r) << r.error().msg;
      EXPECT_EQ(r->Dir, joinPath(bin(), c.found));
      EXPECT_EQ(r->Source, "在线下载");
    }
  }
}

TEST_F(Ensure, StoreThatCannotBeWrittenOnlyWarns) {
  testing::PackageServer srv;
  srv.serve("/pkg.7z", makePackage(testing::programEntries("pkg")));
  setup.packageURL = srv.url("/pkg.7z");
  // With the store unwritable the install still succeeds, and the failed write appears only as the
  // second log line.
  testing::writeFile(tmp / "config", "a file where the folder belongs");
  auto r = run();
  ASSERT_TRUE(r) << r.error().msg;
  EXPECT_EQ(r->Source, "在线下载");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[1].starts_with("[组件] 警告：写入注册表失败: ")) << lines[1];
}


TEST_F(Ensure, AFailedUnpackIsNotTakenForReadyAndTheNextStartDownloadsAgain) {
  using testing::PastTheSize;
  testing::PackageServer srv;
  setup.packageURL = srv.url("/pkg.7z");
  // The programs directly in bin, ffmpeg large enough to fail part-way.
  std::mt19937 gen(5);
  std::string program(2 << 20, '\0');
  for (char& ch : program) ch = static_cast<char>(gen());
  const std::string good = makePackage({{kFfprobe, "#!/bin/sh\n"}, {kFfmpeg, program}});
  std::string corrupt = good;
  // Overwriting 64 bytes in the middle leaves a package that downloads whole but fails to unpack.
  corrupt.replace(corrupt.size() / 2, 64, std::string(64, '\x55'));
  const std::string pkgFile = bin() + "/" + std::string(kPackageFileName);

  enum class How { Corrupt, WriteFails, Killed };
  for (How how : {How::Corrupt, How::WriteFails, How::Killed}) {
    SCOPED_TRACE(static_cast<int>(how));
    fs::remove_all(bin());
    fs::remove_all(tmp / "config");
    if (how == How::Corrupt) {
      srv.serve("/pkg.7z", corrupt);
      auto first = run();
      ASSERT_FALSE(first);
      EXPECT_TRUE(first.error().msg.starts_with("组件错误：组件包解压失败（")) << first.error().msg;
    } else {
      // The package arrived; unpacking it runs out of room or is killed.
      fs::create_directories(bin());
      testing::writeFile(pkgFile, good);
      const auto then = how == How::Killed ? PastTheSize::Killed : PastTheSize::WriteFails;
      // The child unpacks with a 1 MiB limit, so ffmpeg's 2 MiB passes it part-way and the write
      // either fails or the child is killed.
      const int status = testing::unpackInChild(pkgFile, bin(), 1 << 20, then);
      ASSERT_TRUE(how == How::Killed ? WIFSIGNALED(status) : WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    }
    // Whichever way the unpack failed, neither program may be left in bin to be taken for ready.
    EXPECT_FALSE(fs::exists(bin() + "/" + kFfmpeg));
    EXPECT_FALSE(fs::exists(bin() + "/" + kFfprobe));

    srv.serve("/pkg.7z", good);
    const int hits = srv.hits("/pkg.7z");
    auto second = run();
    ASSERT_TRUE(second) << second.error().msg;
    EXPECT_EQ(second->Source, "在线下载");
    // Exactly one more hit shows the second run downloaded again instead of using a half-finished
    // bin.
    EXPECT_EQ(srv.hits("/pkg.7z"), hits + 1);
    EXPECT_TRUE(testing::slurp(second->Ffmpeg) == program);
    // Beside the programs only the download's lock file stays.
    EXPECT_EQ(testing::namesIn(bin()), (std::set<std::string>{std::string(kInstallLockName), kFfmpeg, kFfprobe}));
  }
}

}  // namespace
}  // namespace plenko

/*
 * Tests runUpdateInner end to end against a loopback UpdateSite. The update reads the index,
 * downloads the named file into the program folder through a .part file, checks its size and, for
 * program files, its ELF signature, then syncs it and renames it into place. The Download fixture
 * gives each test a fresh folder, a server, and an updateEnv pointing at both, with env.self as
 * the path of the running program. run() records every progress callback as a (done, total) pair.
 * Most tests end by listing the folder to show that no part file or stray file was left.
 */
#include "update/download.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>

#include "core/jsonx.h"
#include "support/raw_server.h"
#include "support/tempdir.h"
#include "support/update_site.h"
#include "update/filename.h"

namespace plenko {
namespace {

using testing::elfBytes;
using testing::ServedFile;
using testing::slurp;
using testing::TempDir;
using testing::UpdateSite;
using Mode = ServedFile::Mode;

using namespace std::chrono_literals;

// The smallest accepted download; the size errors below report any body shorter than this.
constexpr size_t kMiB = 1048576;

// One program folder and one update server for each test.
class Download : public ::testing::Test {
 protected:
  void SetUp() override {
    env.server = site.server();
    env.dir = dir.path();
    env.self = dir / "plenko.AppImage";
  }
  // An index naming `name` on the test server, with the given file name and version.
  void publish(const std::string& served, ServedFile f, const std::string& fileName = "",
               const std::string& version = "1.7") {
    site.setFile(percentDecode(served), std::move(f));  // the server sees the decoded path
    // The index carries the URL in its encoded form, so the downloader has to decode it when
    // choosing the saved name.
    publishURL(site.fileURL(served), fileName, version);
  }
  void publishURL(const std::string& url, const std::string& fileName = "", const std::string& version = "1.7") {
    Json idx{{"version", version}, {"url", url}};
    // Without a filename the downloader derives the name from the address.
    if (!fileName.empty()) idx["filename"] = fileName;
    site.setIndex(idx.dump());
  }
  Result<std::string> run() {
    calls.clear();
    // calls is cleared first, so each run sees only its own progress.
    return runUpdateInner(env, [this](int64_t done, int64_t total) { calls.emplace_back(done, total); });
  }
  // Every file left in the program folder.
  std::vector<std::string> files() const {
    std::vector<std::string> out;
    // Sorted into a vector so a comparison states the whole folder content in one expected value.
    for (auto& e : std::filesystem::directory_iterator(dir.path())) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

  UpdateSite site;
  TempDir dir;
  updateEnv env;
  std::vector<std::pair<int64_t, int64_t>> calls;
};

TEST_F(Download, SavesAStartableProgramFileWithProgress) {
  // Just over the 1 MiB minimum, with the signature at its start.
  const std::string body = elfBytes(kMiB + 300000);
  publish("plenko-1.7.AppImage", {body, Mode::Length});
  auto path = run();
  ASSERT_TRUE(path) << path.error().msg;
  EXPECT_EQ(*path, dir / "plenko-1.7.AppImage");
  EXPECT_EQ(slurp(*path), body);
  struct stat st{};
  ASSERT_EQ(::stat(path->c_str(), &st), 0);
  // The saved file must be executable by everyone: exactly 0755 in the permission bits.
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  EXPECT_EQ(files(), std::vector<std::string>{"plenko-1.7.AppImage"});
  // Requests go out with the updater's own User-Agent.
  EXPECT_EQ(site.lastAgent(), "zelkor-plenko/1.0");

  ASSERT_FALSE(calls.empty());
  // Each call reports the announced total and a done count strictly above the previous one.
  for (size_t i = 0; i < calls.size(); ++i) {
    EXPECT_EQ(calls[i].second, static_cast<int64_t>(body.size()));
    if (i) {
      EXPECT_GT(calls[i].first, calls[i - 1].first);
    }
  }
  EXPECT_EQ(calls.back().first, static_cast<int64_t>(body.size()));
}

TEST_F(Download, WithoutAnnouncedLengthProgressHasNoTotal) {
  const std::string body = elfBytes(2 * kMiB);
  publish("p.AppImage", {body, Mode::Chunked});
  auto path = run();
  ASSERT_TRUE(path) << path.error().msg;
  EXPECT_EQ(slurp(*path), body);
  ASSERT_FALSE(calls.empty());
  // Chunked transfer announces no length, so total is negative in every call, while done still
  // ends at the full body size.
  for (auto [done, total] : calls) EXPECT_LT(total, 0);
  EXPECT_EQ(calls.back().first, static_cast<int64_t>(body.size()));
}

TEST_F(Download, ChoosesTheFileName) {
  struct Case {
    const char* what;
    std::string served;      // the file's name on the server
    std::string fileName;    // the index's proposal
    std::string version;
    std::string want;
  };
  // The name comes from the index's filename when one is given, otherwise from the last segment of
  // the URL, decoded. Forbidden characters are dropped, and a name containing .. falls back to
  // plenko_<version>, with "new" standing in for a missing version. Separators in the version
  // become underscores, and a name without a dot gets .AppImage added. A proposal equal to the
  // running program's name, regardless of case, gets _<version> appended, so PLENKO.AppImage with
  // version 1.8 becomes PLENKO_1.8.AppImage.
  const Case cases[] = {
      {"proposed name, forbidden characters dropped", "a", " new:ver?.AppImage ", "1.7", "newver.AppImage"},
      {"proposed name with .. gives the version name", "a", "../x.AppImage", "1.7", "plenko_1.7.AppImage"},
      {"no version either", "a", "..", "", "plenko_new.AppImage"},
      {"version with separators stays in the folder", "a", "..", "1/../../x", "plenko_1_.._.._x.AppImage"},
      {"name from the address, escapes decoded", "new%20build", "", "1.7", "new build.AppImage"},
      {"name from the address keeps its extension", "p.AppImage", "", "1.7", "p.AppImage"},
      {"the running program's own name", "a", "PLENKO.AppImage", "1.8", "PLENKO_1.8.AppImage"},
      {"own name, version with separators", "a", "plenko.AppImage", "2/3:4", "plenko_2_3_4.AppImage"},
      {"own name without version", "a", "plenko.AppImage", "", "plenko_new.AppImage"},
  };
  const std::string body = elfBytes(kMiB);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    publish(c.served, {body, Mode::Length}, c.fileName, c.version);
    auto path = run();
    ASSERT_TRUE(path) << path.error().msg;
    EXPECT_EQ(*path, dir / c.want);
    EXPECT_EQ(slurp(*path), body);
    // Each saved file is removed, so every case starts from an empty folder and the final check
    // shows that no part file was left.
    std::filesystem::remove(*path);
  }
  EXPECT_TRUE(files().empty());
}

TEST_F(Download, TheRunningProgramIsNeverWritten) {
  // The running program exists with known bytes, and the index below proposes that very name.
  testing::writeFile(env.self, "running");
  const std::string body = elfBytes(kMiB);
  publish("plenko.AppImage", {body, Mode::Length}, "", "1.9");
  bool sawPart = false;
  // The callback runs while bytes arrive, so it can see the part file before the rename.
  auto path = runUpdateInner(env, [&](int64_t, int64_t) {
    // The part file keeps the unchanged name.
    sawPart = sawPart || std::filesystem::exists(dir / "plenko.AppImage.part");
  });
  ASSERT_TRUE(path) << path.error().msg;
  EXPECT_TRUE(sawPart);
  // The version is appended because the proposed name is the running program's own, and env.self
  // keeps its content.
  EXPECT_EQ(*path, dir / "plenko_1.9.AppImage");
  EXPECT_EQ(slurp(env.self), "running");
}

TEST_F(Download, OtherExtensionsSkipTheSignatureTest) {
  // A .zip name skips the ELF test; the body, 2 bytes over 1 MiB, still clears the size minimum.
  publish("pack.zip", {"PK" + std::string(kMiB, 'z'), Mode::Length});
  auto path = run();
  ASSERT_TRUE(path) << path.error().msg;
  EXPECT_EQ(*path, dir / "pack.zip");
}

TEST_F(Download, AddressWithoutPathNamesTheFileAfterItsHost) {
  // "127.0.0.1:<port>" loses its colon; it holds dots, so no extension is added and no signature tested.
  const std::string body(kMiB, 'r');
  site.setFile("", {body, Mode::Length});
  publishURL("http://" + site.server());
  auto path = run();
  ASSERT_TRUE(path) << path.error().msg;
  std::string host = site.server();
  host.erase(host.find(':'), 1);
  EXPECT_EQ(*path, dir / host);
  EXPECT_EQ(slurp(*path), body);
}

TEST_F(Download, ReplacesAnEarlierFileAndReusesALeftoverPart) {
  testing::writeFile(dir / "p.AppImage", "older download");
  // A leftover part file of 3 MiB, longer than the new body of 1 MiB + 1, next to an older
  // finished file; both must give way.
  testing::writeFile(dir / "p.AppImage.part", std::string(3 * kMiB, 'L'));
  const std::string body = elfBytes(kMiB + 1);
  publish("p.AppImage", {body, Mode::Length});
  auto path = run();
  ASSERT_TRUE(path) << path.error().msg;
  EXPECT_EQ(slurp(*path), body);  // the longer leftover was emptied first
  // Only the new file remains: the older one was replaced by the rename, and no part file is left.
  EXPECT_EQ(files(), std::vector<std::string>{"p.AppImage"});
}

TEST_F(Download, SizeLimits) {
  struct Case {
    const char* what;
    ServedFile file;
    int64_t max;  // the largest file for this case
    const char* err;  // nullptr: saved
  };
  // env.maxBytes sets the upper bound for each case, and the lower bound here is 1 MiB. An
  // announced length over the bound fails before any progress call. An unannounced body fails once
  // it passes the bound, so kMiB + 7 bytes are saved under a limit of kMiB + 7, while kMiB + 8
  // bytes are refused.
  const Case cases[] = {
      {"exactly the smallest", {elfBytes(kMiB), Mode::Length}, kUpdateMaxBytes, nullptr},
      {"one byte short", {elfBytes(kMiB - 1), Mode::Length}, kUpdateMaxBytes,
       "下载内容只有 1048575 字节（不足 1MB），看起来不是完整的程序文件"},
      {"empty body", {"", Mode::Length}, kUpdateMaxBytes,
       "下载内容只有 0 字节（不足 1MB），看起来不是完整的程序文件"},
      {"announced over the largest", {"", Mode::Announce, 200, kUpdateMaxBytes + 1}, kUpdateMaxBytes,
       "下载内容异常地大，已中止"},
      {"unannounced, exactly the largest", {elfBytes(kMiB + 7), Mode::Chunked}, kMiB + 7, nullptr},
      {"unannounced one byte over the largest", {elfBytes(kMiB + 8), Mode::Chunked}, kMiB + 7,
       "下载内容异常地大，已中止"},
      {"unannounced far over the largest", {elfBytes(5 * kMiB), Mode::Chunked}, 2 * kMiB,
       "下载内容异常地大，已中止"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    env.maxBytes = c.max;
    publish("p.AppImage", c.file);
    auto path = run();
    if (!c.err) {
      ASSERT_TRUE(path) << path.error().msg;
      EXPECT_EQ(slurp(*path), c.file.body);
      std::filesystem::remove(*path);
    } else {
      ASSERT_FALSE(path);
      EXPECT_EQ(path.error().msg, c.err);
      if (c.file.mode == Mode::Announce) {
        EXPECT_TRUE(calls.empty());
      }
    }
    EXPECT_TRUE(files().empty()) << "no part file may stay behind";
  }
}

TEST_F(Download, FailuresLeaveNoPartFile) {
  struct Case {
    const char* what;
    ServedFile file;
    const char* err;
  };
  // The 3-byte cut signature reports the size error, not the signature error. A body ending before
  // its announced length reads as a read failure, and an error status gives the download-failed
  // text with that status.
  const Case cases[] = {
      {"no ELF signature", {"PK" + std::string(kMiB, 'z'), Mode::Length}, "下载内容不是可执行文件，已中止"},
      {"signature cut short", {"\x7F" "EL", Mode::Length}, "下载内容只有 3 字节（不足 1MB），看起来不是完整的程序文件"},
      {"body shorter than announced", {elfBytes(2 * kMiB), Mode::Short}, "下载内容读取失败"},
      {"forbidden", {"", Mode::Length, 403}, "下载失败：HTTP 403"},
      {"missing", {"", Mode::Length, 404}, "下载失败：HTTP 404"},
      {"server error", {"", Mode::Length, 500}, "下载失败：HTTP 500"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    publish("p.AppImage", c.file);
    auto path = run();
    ASSERT_FALSE(path);
    EXPECT_EQ(path.error().msg, c.err);
    EXPECT_TRUE(files().empty());
  }
}

TEST_F(Download, AnEarlierUpdateFileSurvivesAFailure) {
  // A finished file from before must stay untouched when the new download is refused, here for
  // lacking the ELF signature.
  testing::writeFile(dir / "p.AppImage", "earlier");
  publish("p.AppImage", {"PK" + std::string(kMiB, 'z'), Mode::Length});
  ASSERT_FALSE(run());
  EXPECT_EQ(slurp(dir / "p.AppImage"), "earlier");
  EXPECT_EQ(files(), std::vector<std::string>{"p.AppImage"});
}

TEST_F(Download, AddressAndIndexFailures) {
  const std::string unreachable = "http://127.0.0.1:" + std::to_string(testing::unusedPort()) + "/p.AppImage";
  const std::pair<std::string, const char*> cases[] = {
      {"ftp://h/p.AppImage", "升级包地址无效，请联系售后"},
      {"  ", "升级包地址无效，请联系售后"},
      {unreachable, "下载失败：error sending request"},
      {"http://bad host/p.AppImage", "下载失败"},
  };
  for (const auto& [url, err] : cases) {
    publishURL(url);
    auto path = run();
    ASSERT_FALSE(path) << url;
    EXPECT_EQ(path.error().msg, err) << url;
  }
  site.setIndex("{}", 404);
  auto noIndex = run();
  ASSERT_FALSE(noIndex);
  EXPECT_EQ(noIndex.error().msg, "请求版本信息失败：HTTP 404");
  EXPECT_TRUE(files().empty());
}

TEST_F(Download, FileSystemFailures) {
  const std::string body = elfBytes(kMiB);
  // A folder where the part file should go: it cannot be created.
  std::filesystem::create_directory(dir / "p.AppImage.part");
  publish("p.AppImage", {body, Mode::Length});
  auto noPart = run();
  ASSERT_FALSE(noPart);
  // The system's detail sits inside full-width brackets; only the ends are checked so that detail
  // may vary.
  EXPECT_TRUE(noPart.error().msg.starts_with("无法写入更新包（")) << noPart.error().msg;
  EXPECT_TRUE(noPart.error().msg.ends_with("）"));
  std::filesystem::remove(dir / "p.AppImage.part");

  // A folder with the target's name: the part file cannot be moved there, and is removed.
  std::filesystem::create_directory(dir / "p.AppImage");
  testing::writeFile(dir / "p.AppImage/keep", "x");
  auto noMove = run();
  ASSERT_FALSE(noMove);
  EXPECT_TRUE(noMove.error().msg.starts_with("保存更新包失败：")) << noMove.error().msg;
  // Only the blocking folder remains, so the part file was removed after the failed rename.
  EXPECT_EQ(files(), std::vector<std::string>{"p.AppImage"});
}

TEST_F(Download, AWriteFailureRemovesThePartFile) {
  // Files of this process may not grow past 1.5 MiB while the download runs.
  struct sigaction ignore{}, old{};
  ignore.sa_handler = SIG_IGN;
  // Ignoring SIGXFSZ makes a write past RLIMIT_FSIZE fail with an error instead of killing the
  // test process.
  ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &old), 0);
  rlimit was{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &was), 0);
  rlimit small = was;
  // A soft limit of 1.5 MiB, so the 3 MiB body cannot be written in full.
  small.rlim_cur = kMiB + kMiB / 2;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);

  publish("p.AppImage", {elfBytes(3 * kMiB), Mode::Length});
  auto path = run();

  ::setrlimit(RLIMIT_FSIZE, &was);
  ::sigaction(SIGXFSZ, &old, nullptr);
  ASSERT_FALSE(path);
  EXPECT_TRUE(path.error().msg.starts_with("写入更新包失败：write ")) << path.error().msg;
  EXPECT_TRUE(files().empty());
}


TEST_F(Download, AddressesAStandardClientAccepts) {
  // Blanks and non-ASCII characters are sent encoded, and the file takes the decoded name.
  const std::string body = elfBytes(kMiB);
  // served is the name as placed in the URL, saved is the expected file name, and sent is the
  // request target on the wire. Blanks and UTF-8 bytes travel percent-encoded, and a name that is
  // already encoded is sent unchanged and saved decoded.
  const struct {
    std::string served, saved, sent;
  } cases[] = {
      {"Plenko Setup 1.7.AppImage", "Plenko Setup 1.7.AppImage", "/dl/Plenko%20Setup%201.7.AppImage"},
      {"\xE6\x96\xB0\xE7\x89\x88 Plenko.AppImage", "\xE6\x96\xB0\xE7\x89\x88 Plenko.AppImage",
       "/dl/%E6%96%B0%E7%89%88%20Plenko.AppImage"},
      {"Plenko%20Setup%201.8.AppImage", "Plenko Setup 1.8.AppImage", "/dl/Plenko%20Setup%201.8.AppImage"},
  };
  for (const auto& [served, saved, sent] : cases) {
    SCOPED_TRACE(served);
    publish(served, {body, Mode::Length});
    auto path = run();
    ASSERT_TRUE(path) << path.error().msg;
    EXPECT_EQ(*path, dir / saved);
    EXPECT_EQ(slurp(*path), body);
    // The server's path is decoded while its target keeps the encoding, so checking both shows
    // what the client actually sent.
    EXPECT_EQ(site.lastPath(), "/dl/" + percentDecode(served));
    EXPECT_EQ(site.lastTarget(), sent);
    std::filesystem::remove(*path);
  }
  EXPECT_TRUE(files().empty());
}

TEST_F(Download, APortOutOfRangeIsANetworkFailure) {
  // Ports above 65535 cannot be dialled; both are reported as the same network failure as an
  // unreachable host.
  for (const char* url : {"http://127.0.0.1:70000/p.AppImage", "http://127.0.0.1:65536/p.AppImage"}) {
    SCOPED_TRACE(url);
    publishURL(url);
    auto path = run();
    ASSERT_FALSE(path);
    EXPECT_EQ(path.error().msg, "下载失败：error sending request");
  }
  EXPECT_TRUE(files().empty());
}

TEST_F(Download, TheFileIsOnDiskBeforeItTakesItsName) {
  const std::string body = elfBytes(kMiB + 5);
  publish("p.AppImage", {body, Mode::Length});
  const std::string part = dir / "p.AppImage.part";
  int synced = 0;
  // The hook checks that it gets the part file itself, fully written and not yet renamed, then
  // performs the real fsync.
  env.syncFile = [&](int fd) {
    ++synced;
    struct stat open{}, named{};
    EXPECT_EQ(::fstat(fd, &open), 0);
    EXPECT_EQ(::stat(part.c_str(), &named), 0);
    EXPECT_EQ(open.st_ino, named.st_ino) << "the part file itself is synced";
    EXPECT_EQ(open.st_size, static_cast<off_t>(body.size())) << "after its last byte";
    EXPECT_FALSE(std::filesystem::exists(dir / "p.AppImage")) << "before the rename";
    return ::fsync(fd);
  };
  auto path = run();
  ASSERT_TRUE(path) << path.error().msg;
  // Exactly one sync per successful download.
  EXPECT_EQ(synced, 1);
  EXPECT_EQ(slurp(*path), body);

  // A failed sync is a failed write: the part file goes, the earlier file stays.
  publish("p.AppImage", {elfBytes(2 * kMiB), Mode::Length});
  env.syncFile = [](int) {
    errno = EIO;
    return -1;
  };
  auto failed = run();
  ASSERT_FALSE(failed);
  // The error names the sync step and the part path, followed by the system's text for EIO.
  EXPECT_EQ(failed.error().msg, "写入更新包失败：sync " + part + ": Input/output error");
  EXPECT_EQ(files(), std::vector<std::string>{"p.AppImage"});
  // The first download's file keeps its content, so the failed download did not replace it.
  EXPECT_EQ(slurp(dir / "p.AppImage"), body);
}

TEST_F(Download, StalledServersEndAtTheIdleLimit) {
  using Talk = testing::RawServer::Talk;
  // Announces 2000000 bytes, so the client keeps waiting for a body that never completes.
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 2000000\r\n\r\n";
  struct Case {
    const char* what;
    Talk talk;
    const char* err;
  };
  // Each case stalls a different phase: the request goes unanswered, the head never ends, or the
  // body trickles one byte per 100 ms after the signature. Each must fail well inside 15 s and
  // leave no part file.
  const std::vector<Case> cases = {
      {"accepts and never answers", [](testing::RawConn& c) { c.readHead(); c.holdOpen(); },
       "下载失败：error sending request"},
      {"a head that never ends",
       [](testing::RawConn& c) {
         c.readHead();
         if (!c.send("HTTP/1.1 200 OK\r\n")) return;
         // Header lines keep coming every 20 ms, so bytes arrive but the head never ends.
         while (c.send("X-Pad: 0123456789\r\n") && c.pause(20ms)) {
         }
       },
       "下载失败：error sending request"},
      {"a body a byte at a time",
       [&](testing::RawConn& c) {
         c.readHead();
         if (!c.send(head + "\x7F" "ELF")) return;
         while (c.send("x") && c.pause(100ms)) {
         }
       },
       "下载内容读取失败"},
  };
  env.idleTimeout = 1s;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::RawServer peer(c.talk);
    publishURL(peer.url("/p.AppImage"));
    const auto t0 = std::chrono::steady_clock::now();
    auto path = run();
    ASSERT_FALSE(path);
    EXPECT_EQ(path.error().msg, c.err);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 15s);  // the idle limit, not the 30-minute one
    EXPECT_TRUE(files().empty());
  }

  // A server that never completes the connection: the connect limit.
  testing::RawServer full(nullptr, testing::RawServer::Mode::Backlogged);
  // The backlogged server never completes the connection, so only this 300 ms connect limit ends
  // the attempt.
  env.connectTimeout = 300ms;
  publishURL(full.url("/p.AppImage"));
  const auto t0 = std::chrono::steady_clock::now();
  auto path = run();
  ASSERT_FALSE(path);
  EXPECT_EQ(path.error().msg, "下载失败：error sending request");
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 15s);
}

}  // namespace
}  // namespace plenko

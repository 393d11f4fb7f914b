/*
 * Exercises downloadAndExtract against local test servers. The cases cover unpacking, progress
 * reports, failure messages with their retryable flag, the leftover package file, stalled
 * connections, size limits and refused extraction. Each test builds its package freshly in SetUp
 * and extracts it into a bin folder inside a temporary folder. Progress calls are recorded in
 * `calls` so that their values can be checked.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <set>

#include "component/package.h"
#include "core/paths.h"
#include "core/util.h"
#include "support/env.h"
#include "support/package_server.h"
#include "support/raw_server.h"
#include "support/sevenzip.h"
#include "support/tempdir.h"

namespace plenko {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::Serve;
using testing::slurp;
using testing::TempDir;

const std::string kUnreachable = "组件错误：组件下载地址无法访问。";

// Only errors of kind Retryable count as worth another attempt.
bool retryable(const Error& e) { return e.kind == ErrorKind::Retryable; }

class Download : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::make7z(tmp / "pkg.7z", tmp / "stage", testing::programEntries("ffmpeg-6.1/bin"));
    package = slurp(tmp / "pkg.7z");
  }

  // Each call starts with an empty record, so `calls` holds only this download's reports.
  Result<void> fetch(const std::string& url) {
    calls.clear();
    return downloadAndExtract(url, target, [this](int64_t done, int64_t total) { calls.push_back({done, total}); });
  }
  // The temporary package file kept inside the target folder while the download runs.
  std::string packageFile() const { return joinPath(target, kPackageFileName); }

  testing::NoProxy noProxy;
  TempDir tmp;
  std::string target = tmp / "app/bin";
  std::string package;
  std::vector<std::pair<int64_t, int64_t>> calls;
  testing::PackageServer srv;
};

TEST_F(Download, UnpacksThePackageAndRemovesIt) {
  srv.serve("/pkg.7z", package);
  auto done = fetch(srv.url("/pkg.7z"));
  ASSERT_TRUE(done) << done.error().msg;
  EXPECT_TRUE(isFile(target + "/ffmpeg-6.1/bin/ffmpeg"));
  EXPECT_TRUE(isFile(target + "/ffmpeg-6.1/bin/ffprobe"));
  EXPECT_FALSE(fs::exists(packageFile()));
  ASSERT_FALSE(calls.empty());
  // Reported byte counts must grow with every call, always carry the announced total, and end at
  // the full size.
  int64_t prev = 0;
  for (auto [done, total] : calls) {
    EXPECT_GT(done, prev);  // one report per read that gave bytes
    EXPECT_EQ(total, static_cast<int64_t>(package.size()));
    prev = done;
  }
  EXPECT_EQ(prev, static_cast<int64_t>(package.size()));
}

TEST_F(Download, WithoutAnnouncedLength) {
  srv.serve("/pkg.7z", package, {Serve::NoLength});
  auto done = fetch(srv.url("/pkg.7z"));
  ASSERT_TRUE(done) << done.error().msg;
  ASSERT_FALSE(calls.empty());
  // Without Content-Length, every report carries -1 as the total.
  for (auto [done, total] : calls) EXPECT_EQ(total, -1);
  EXPECT_EQ(calls.back().first, static_cast<int64_t>(package.size()));
  EXPECT_TRUE(isFile(target + "/ffmpeg-6.1/bin/ffmpeg"));
}

TEST_F(Download, FailedAttempts) {
  std::string damaged = package;
  // Bytes 32 to 95 are overwritten, leaving the start of the file as it was.
  damaged.replace(32, 64, std::string(64, '\x55'));  // signature intact, content broken
  srv.serve("/short.7z", package, {Serve::CutShort});
  srv.serve("/five", "7z\xBC\xAF\x27");
  srv.serve("/page", "<!DOCTYPE html><html><body>Download</body></html>");
  srv.serve("/damaged.7z", damaged);

  struct Case {
    std::string url;
    std::string msg;  // exact, or the beginning when `prefix`
    bool retryable;
    bool prefix = false;
    bool packageStays = true;
  };
  // packageStays defaults to true: failures after the body arrived leave the package file.
  // Failures before any body arrived leave none. Both unreachable cases give the same message, yet
  // only the refused port is retryable.
  const std::vector<Case> cases = {
      {srv.url("/missing.7z"), "组件错误：组件下载地址返回异常（HTTP 404）。", false, false, false},
      {"http://127.0.0.1:" + std::to_string(testing::unusedPort()) + "/pkg.7z", kUnreachable, true, false, false},
      {"http://bad host/pkg.7z", kUnreachable, false, false, false},
      {srv.url("/short.7z"), "组件错误：组件包下载不完整。", true},
      {srv.url("/five"), "组件错误：下载到的组件包内容不完整。", false},
      {srv.url("/page"), "组件错误：下载地址返回的内容不是有效的组件包（7z）。", false},
      {srv.url("/damaged.7z"), "组件错误：组件包解压失败（", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    fs::remove_all(target);
    auto done = fetch(c.url);
    ASSERT_FALSE(done);
    const Error& err = done.error();
    if (c.prefix) {
      EXPECT_TRUE(err.msg.starts_with(c.msg)) << err.msg;
      EXPECT_TRUE(err.msg.ends_with("）。")) << err.msg;
    } else {
      EXPECT_EQ(err.msg, c.msg);
    }
    EXPECT_EQ(retryable(err), c.retryable);
    EXPECT_EQ(fs::exists(packageFile()), c.packageStays);
    // No message may reveal the server address.
    EXPECT_EQ(err.msg.find("127.0.0.1"), std::string::npos);
  }
}

TEST_F(Download, NextAttemptDeletesALeftOverPackage) {
  // As the expectations show, the first request is cut short and the second is answered with 404.
  srv.serve("/pkg.7z", package, {Serve::CutShort, Serve::NotFound});
  auto first = fetch(srv.url("/pkg.7z"));
  ASSERT_FALSE(first);
  ASSERT_TRUE(fs::exists(packageFile()));
  auto second = fetch(srv.url("/pkg.7z"));
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().msg, "组件错误：组件下载地址返回异常（HTTP 404）。");
  // The 404 attempt still removes the package left by the cut-short one.
  EXPECT_FALSE(fs::exists(packageFile()));
}

TEST_F(Download, LocalFailuresAreFinal) {
  srv.serve("/pkg.7z", package);
  // A file where the bin folder should be.
  fs::create_directories(tmp / "app");
  testing::writeFile(target, "not a folder");
  auto noDir = fetch(srv.url("/pkg.7z"));
  ASSERT_FALSE(noDir);
  EXPECT_TRUE(noDir.error().msg.starts_with("组件错误：无法创建 bin 目录（")) << noDir.error().msg;
  EXPECT_FALSE(retryable(noDir.error()));
  // The failure to create the folder comes before any request, so the server sees no hit.
  EXPECT_EQ(srv.hits("/pkg.7z"), 0);

  // A folder in place of the package file.
  fs::remove(target);
  // A folder stands at the package path, so the temporary file cannot be opened for writing.
  fs::create_directories(packageFile() + "/x");
  auto noFile = fetch(srv.url("/pkg.7z"));
  ASSERT_FALSE(noFile);
  EXPECT_TRUE(noFile.error().msg.starts_with("组件错误：无法写入临时文件（")) << noFile.error().msg;
  // Local write failures are final, not retryable.
  EXPECT_FALSE(retryable(noFile.error()));
}

// A body that stalls gets this message, which ends with advice on a separate paragraph.
const std::string kBrokenOff = "组件错误：下载组件过程中连接中断。\n\n请检查网络后联系售后处理。";
const std::string kNotAPackage = "组件错误：下载地址返回的内容不是有效的组件包（7z）。";

TEST_F(Download, StalledServersEndAtTheIdleLimit) {
  using Talk = testing::RawServer::Talk;
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(package.size()) + "\r\n\r\n";
  struct Case {
    const char* what;
    Talk talk;
    std::string msg;  // no answer head in time: unreachable; a stall in the body: broken off
  };
  const std::vector<Case> cases = {
      {"accepts and never answers", [](testing::RawConn& c) { c.readHead(); c.holdOpen(); }, kUnreachable},
      {"a head that never ends",
       [](testing::RawConn& c) {
         c.readHead();
         if (!c.send("HTTP/1.1 200 OK\r\n")) return;
         // Header lines keep arriving every 20 ms until the client hangs up, so the head never
         // completes.
         while (c.send("X-Pad: 0123456789\r\n") && c.pause(20ms)) {
         }
       },
       kUnreachable},
      {"a body a byte every 100 ms",
       [&](testing::RawConn& c) {
         c.readHead();
         if (!c.send(head)) return;
         // The trickle never pauses for a full second, yet the test expects it to end within 15 s
         // as broken off.
         for (char ch : package) {
           if (!c.send(std::string_view(&ch, 1)) || !c.pause(100ms)) return;
         }
       },
       kBrokenOff},
      {"a body that stops",
       [&](testing::RawConn& c) {
         c.readHead();
         // Half the body is sent and the connection is then held open in silence.
         if (c.send(head) && c.send(package.substr(0, package.size() / 2))) c.holdOpen();
       },
       kBrokenOff},
  };
  PackageLimits limits;
  limits.idleTimeout = 1s;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::RawServer peer(c.talk);
    const auto t0 = std::chrono::steady_clock::now();
    auto done = downloadAndExtract(peer.url("/pkg.7z"), target, nullptr, limits);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().msg, c.msg);
    EXPECT_TRUE(retryable(done.error()));
    // Each case must end well inside 15 s.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 15s);  // the idle limit, not the 30-minute one
    EXPECT_FALSE(isFile(target + "/ffmpeg-6.1/bin/ffmpeg"));
  }

  // A server that never completes the connection: the connect limit, an unreachable address.
  testing::RawServer full(nullptr, testing::RawServer::Mode::Backlogged);
  limits.connectTimeout = 300ms;
  const auto t0 = std::chrono::steady_clock::now();
  auto done = downloadAndExtract(full.url("/pkg.7z"), target, nullptr, limits);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().msg, kUnreachable);
  EXPECT_TRUE(retryable(done.error()));
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 15s);
}

TEST_F(Download, PackageOverTheSizeLimitIsRefusedAndRemoved) {
  // An endless body without a length.
  testing::RawServer endless([](testing::RawConn& c) {
    c.readHead();
    // The head has no length and the five body bytes are followed by 64 KiB blocks of 'z' until
    // the client hangs up.
    if (!c.send("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n7z\xBC\xAF\x27\x1C")) return;
    const std::string block(65536, 'z');
    while (c.send(block)) {
    }
  });
  srv.serve("/whole.7z", package);
  srv.serve("/unsized.7z", package, {Serve::NoLength});
  const auto size = static_cast<int64_t>(package.size());
  struct Case {
    const char* what;
    std::string url;
    int64_t limit;
    bool refused;
  };
  // A limit equal to the package size is accepted, and one byte less is refused, whether the
  // length is announced or not.
  const std::vector<Case> cases = {
      {"announced, exactly the limit", srv.url("/whole.7z"), size, false},
      {"announced over the limit", srv.url("/whole.7z"), size - 1, true},
      {"unannounced, exactly the limit", srv.url("/unsized.7z"), size, false},
      {"unannounced over the limit", srv.url("/unsized.7z"), size - 1, true},
      {"a body without end", endless.url("/pkg.7z"), 1048576, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(target);
    PackageLimits limits;
    limits.maxBytes = c.limit;
    calls.clear();
    auto done = downloadAndExtract(c.url, target, [this](int64_t d, int64_t t) { calls.push_back({d, t}); }, limits);
    if (!c.refused) {
      ASSERT_TRUE(done) << done.error().msg;
      EXPECT_TRUE(isFile(target + "/ffmpeg-6.1/bin/ffmpeg"));
      continue;
    }
    ASSERT_FALSE(done);
    // An oversized body is reported as not a package, is final, and leaves neither the package
    // file nor anything else in the target.
    EXPECT_EQ(done.error().msg, kNotAPackage);
    EXPECT_FALSE(retryable(done.error()));
    EXPECT_FALSE(fs::exists(packageFile()));
    EXPECT_TRUE(testing::namesIn(target).empty());
    // No progress report may pass the limit, so the read stops at it.
    for (auto [done, total] : calls) EXPECT_LE(done, c.limit);
  }
}

TEST_F(Download, UnpackedBytesOverTheLimitAreRefusedAndRemoved) {
  srv.serve("/pkg.7z", package);
  fs::create_directories(target);
  testing::writeFile(target + "/earlier.txt", "stays");
  PackageLimits limits;
  // A 10-byte cap on unpacked data is far below the two programs' size.
  limits.maxUnpacked = 10;  // the two programs hold more
  auto done = downloadAndExtract(srv.url("/pkg.7z"), target, nullptr, limits);
  ASSERT_FALSE(done);
  EXPECT_TRUE(done.error().msg.starts_with("组件错误：组件包解压失败（")) << done.error().msg;
  EXPECT_FALSE(retryable(done.error()));
  // Files that were in the folder before the download stay, and everything extracted is removed
  // again.
  EXPECT_EQ(testing::namesIn(target), std::set<std::string>{"earlier.txt"});
}

TEST_F(Download, AnEntryNamedLikeThePackageFileDoesNotCutIt) {
  // A fixed seed makes the 3 MiB of noise the same on every run.
  std::mt19937 gen(3);
  std::string noise(3 * 1024 * 1024, '\0');
  for (char& ch : noise) ch = static_cast<char>(gen());
  auto entries = testing::programEntries("ffmpeg-6.1/bin");
  // The entry named like the package file is placed first, ahead of a large entry.
  entries.insert(entries.begin(), {{std::string(kPackageFileName), "inside"}, {"big.bin", noise}});
  fs::remove(tmp / "pkg.7z");
  fs::remove_all(tmp / "stage");
  testing::make7z(tmp / "pkg.7z", tmp / "stage", entries);
  srv.serve("/pkg.7z", slurp(tmp / "pkg.7z"));
  auto done = fetch(srv.url("/pkg.7z"));
  ASSERT_TRUE(done) << done.error().msg;
  // The large entry must arrive whole, and the package file must be gone afterwards.
  EXPECT_TRUE(slurp(target + "/big.bin") == noise);
  EXPECT_TRUE(isFile(target + "/ffmpeg-6.1/bin/ffmpeg"));
  EXPECT_TRUE(isFile(target + "/ffmpeg-6.1/bin/ffprobe"));
  EXPECT_FALSE(fs::exists(packageFile()));
}

TEST(DownloadErrors, MessagesAreMaskedAndFlagged) {
  Error f = fatalErr("组件错误：无法写入临时文件（%v）。", "open http://download.zelkor.example/x.7z denied");
  // The address inside the formatted detail is replaced by a hidden-address marker, and fatalErr
  // marks the error final.
  EXPECT_EQ(f.msg, "组件错误：无法写入临时文件（open （地址已隐藏） denied）。");
  EXPECT_FALSE(retryable(f));
  Error t = transientErr("组件错误：组件下载地址返回异常（HTTP %d）。", 503);
  EXPECT_EQ(t.msg, "组件错误：组件下载地址返回异常（HTTP 503）。");
  // transientErr formats the same way but marks the error retryable.
  EXPECT_TRUE(retryable(t));
}

}  // namespace
}  // namespace plenko

#include <gtest/gtest.h>

#include <filesystem>

#include "component/package.h"
#include "core/paths.h"
#include "core/util.h"
#include "support/env.h"
#include "support/package_server.h"
#include "support/sevenzip.h"
#include "support/tempdir.h"

namespace plenko {
namespace {

namespace fs = std::filesystem;
using testing::Serve;
using testing::slurp;
using testing::TempDir;

const std::string kUnreachable = "组件错误：组件下载地址无法访问。";

class Download : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::make7z(tmp / "pkg.7z", tmp / "stage", testing::programEntries("ffmpeg-6.1/bin"));
    package = slurp(tmp / "pkg.7z");
  }

  std::optional<dlError> fetch(const std::string& url) {
    calls.clear();
    return downloadAndExtract(url, target, [this](int64_t done, int64_t total) { calls.push_back({done, total}); });
  }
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
  auto err = fetch(srv.url("/pkg.7z"));
  ASSERT_FALSE(err) << err->msg;
  EXPECT_TRUE(isFile(target + "/ffmpeg-6.1/bin/ffmpeg"));
  EXPECT_TRUE(isFile(target + "/ffmpeg-6.1/bin/ffprobe"));
  EXPECT_FALSE(fs::exists(packageFile()));
  ASSERT_FALSE(calls.empty());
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
  auto err = fetch(srv.url("/pkg.7z"));
  ASSERT_FALSE(err) << err->msg;
  ASSERT_FALSE(calls.empty());
  for (auto [done, total] : calls) EXPECT_EQ(total, -1);
  EXPECT_EQ(calls.back().first, static_cast<int64_t>(package.size()));
  EXPECT_TRUE(isFile(target + "/ffmpeg-6.1/bin/ffmpeg"));
}

TEST_F(Download, FailedAttempts) {
  std::string damaged = package;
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
    auto err = fetch(c.url);
    ASSERT_TRUE(err);
    if (c.prefix) {
      EXPECT_TRUE(err->msg.starts_with(c.msg)) << err->msg;
      EXPECT_TRUE(err->msg.ends_with("）。")) << err->msg;
    } else {
      EXPECT_EQ(err->msg, c.msg);
    }
    EXPECT_EQ(err->retryable, c.retryable);
    EXPECT_EQ(fs::exists(packageFile()), c.packageStays);
    EXPECT_EQ(err->msg.find("127.0.0.1"), std::string::npos);
  }
}

TEST_F(Download, NextAttemptDeletesALeftOverPackage) {
  srv.serve("/pkg.7z", package, {Serve::CutShort, Serve::NotFound});
  auto first = fetch(srv.url("/pkg.7z"));
  ASSERT_TRUE(first);
  ASSERT_TRUE(fs::exists(packageFile()));
  auto second = fetch(srv.url("/pkg.7z"));
  ASSERT_TRUE(second);
  EXPECT_EQ(second->msg, "组件错误：组件下载地址返回异常（HTTP 404）。");
  EXPECT_FALSE(fs::exists(packageFile()));
}

TEST_F(Download, LocalFailuresAreFinal) {
  srv.serve("/pkg.7z", package);
  // A file where the bin folder should be.
  fs::create_directories(tmp / "app");
  testing::writeFile(target, "not a folder");
  auto noDir = fetch(srv.url("/pkg.7z"));
  ASSERT_TRUE(noDir);
  EXPECT_TRUE(noDir->msg.starts_with("组件错误：无法创建 bin 目录（")) << noDir->msg;
  EXPECT_FALSE(noDir->retryable);
  EXPECT_EQ(srv.hits("/pkg.7z"), 0);

  // A folder in place of the package file.
  fs::remove(target);
  fs::create_directories(packageFile() + "/x");
  auto noFile = fetch(srv.url("/pkg.7z"));
  ASSERT_TRUE(noFile);
  EXPECT_TRUE(noFile->msg.starts_with("组件错误：无法写入临时文件（")) << noFile->msg;
  EXPECT_FALSE(noFile->retryable);
}

TEST(DownloadErrors, MessagesAreMaskedAndFlagged) {
  dlError f = fatalErr("组件错误：无法写入临时文件（%v）。", "open http://download.zelkor.example/x.7z denied");
  EXPECT_EQ(f.msg, "组件错误：无法写入临时文件（open （地址已隐藏） denied）。");
  EXPECT_FALSE(f.retryable);
  dlError t = transientErr("组件错误：组件下载地址返回异常（HTTP %d）。", 503);
  EXPECT_EQ(t.msg, "组件错误：组件下载地址返回异常（HTTP 503）。");
  EXPECT_TRUE(t.retryable);
}

}  // namespace
}  // namespace plenko

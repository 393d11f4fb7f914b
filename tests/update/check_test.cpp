/*
 * Tests the version checker: how version strings are ranked and shortened, which error texts count
 * as technical, and what users are shown in their place. It also tests how checkUpdate and
 * fetchChangelog turn a served index into their answers. The server-backed tests use UpdateSite
 * for the index and RunLogTail to read what one call appended to the run log. The expected split
 * is that technical detail goes to the log while the answer carries only the plain message.
 */
#include "update/check.h"

#include <gtest/gtest.h>

#include "core/http.h"
#include "core/version.h"
#include "support/runlog_tail.h"
#include "support/tempdir.h"
#include "support/update_site.h"
#include "update/download.h"

namespace plenko {
namespace {

using testing::RunLogTail;
using testing::TempDir;
using testing::UpdateSite;

TEST(CompareVersion, RanksNumberSequences) {
  struct Case {
    const char* a;
    const char* b;
    int want;
  };
  // Each pair is also checked reversed, so the table fixes both signs. Parts compare as numbers
  // with missing parts counting as zero (1.6.0 equals 1.6), and leading zeros vanish (1.06 equals
  // 1.6). A leading v or text without digits adds nothing, and trailing text with digits adds
  // parts, so 1.6-rc2 gives 1, 6, 2 and outranks 1.6.
  const Case cases[] = {
      {"1.6.0", "1.6", 0},      {"1.10", "1.9", 1},        {"1.6.1", "1.6", 1},
      {"1.6", "1.6.1", -1},     {"v1.7", "1.7", 0},        {"beta", "1.6", -1},
      {"alpha", "beta", 0},     {"1.6-rc2", "1.6", 1},     {"1.06", "1.6", 0},
      {"2", "10", -1},          {"1.6 (20240501)", "1.6", 1},
      {"99999999999999999999999", "9223372036854775806", 1},  // too long for 64 bits: the largest value
  };
  for (const auto& c : cases) {
    EXPECT_EQ(compareVersion(c.a, c.b), c.want) << c.a << " vs " << c.b;
    EXPECT_EQ(compareVersion(c.b, c.a), -c.want) << c.b << " vs " << c.a;
  }
  // Every character that is not an ASCII digit splits, and leading zeros go: "v01.2-x３4" yields
  // 01, 2 and 4, that is {1, 2, 4}.
  EXPECT_EQ(verParts("v01.2-x３4"), (std::vector<int64_t>{1, 2, 4}));  // a full-width digit only separates
  EXPECT_TRUE(verParts("").empty());
}

TEST(LooksTechnicalStatus, AnyMarkerCaseSensitive) {
  struct Case {
    const char* in;
    bool want;
  } cases[] = {
      {"", false},
      {"网络不可用", false},
      {"TIMED OUT", false},
      {"下载失败: 404", false},
      {"下载失败：HTTP 404", true},
      {"ftp://x", true},
      {"request timed out", true},
      {"connect: os error 10061", true},
      {"读取 index.json 失败", true},
      {"连接失败", true},
      {"请求版本信息失败", true},
      {"读取版本信息失败", true},
      {"下载内容读取失败", true},
      {"error sending request", true},
      {"see http://x", true},
  };
  // Matching is case-sensitive, so "TIMED OUT" misses while "request timed out" hits, and one
  // marker anywhere in the text is enough.
  for (const auto& c : cases) EXPECT_EQ(looksTechnicalStatus(c.in), c.want) << c.in;
}

TEST(UserError, TechnicalTextsBecomePlainMessages) {
  // The failures of an answer with a status are made as the index and the download make them.
  const std::pair<Error, const char*> cases[] = {
      {Error{"请求版本信息失败"}, "升级服务器连不上，请检查网络后重试"},
      {Error{"请求版本信息失败：error sending request"}, "升级服务器连不上，请检查网络后重试"},
      {statusError("请求版本信息失败：HTTP %d", 404), "升级包不存在，请联系售后"},
      {statusError("请求版本信息失败：HTTP %d", 403), "升级包不存在，请联系售后"},
      {statusError("请求版本信息失败：HTTP %d", 500), "升级服务器连不上，请检查网络后重试"},
      {Error{"读取版本信息失败"}, "升级服务器连不上，请检查网络后重试"},
      {statusError("下载失败：HTTP %d", 404), "升级包不存在，请联系售后"},
      {Error{"下载内容读取失败"}, "升级服务器连不上，请检查网络后重试"},
      {Error{"版本信息内容为空"}, "版本信息内容为空"},
      {Error{"版本信息不是合法 JSON"}, "版本信息不是合法 JSON"},
      {Error{"版本信息里既没有版本号也没有下载地址"}, "版本信息里既没有版本号也没有下载地址"},
      {Error{"下载失败"}, "下载失败"},                           // no full-width colon: not technical
      {Error{"HTTP 404"}, "HTTP 404"},
      {Error{"写入更新包失败：write x: os error"}, "升级服务器连不上，请检查网络后重试"},
  };
  // Texts that are not technical pass through unchanged; technical ones become one of two
  // messages. The missing-package message is used for a 403 or 404 answer, and the network message
  // for everything else, a 500 answer and a file write failure included.
  for (const auto& [in, want] : cases) EXPECT_EQ(userError(in), want) << in.msg;
}

// A missing package is told by the answer's status, never by the words of a message.
TEST(UserError, AMissingPackageIsToldByTheStatus) {
  // Only an Error carrying the HttpStatus kind with 403 or 404 gives the missing-package message;
  // 410 does not. A plain Error whose text reads HTTP 404 or HTTP 403 falls back to the network
  // message.
  const std::pair<Error, const char*> cases[] = {
      {withKind(Error{"升级包获取异常"}, ErrorKind::HttpStatus, 404), "升级包不存在，请联系售后"},
      {withKind(Error{"升级包获取异常"}, ErrorKind::HttpStatus, 403), "升级包不存在，请联系售后"},
      {statusError("下载失败：HTTP %d", 410), "升级服务器连不上，请检查网络后重试"},
      // The words without an answer's status, as a system text holding them would read.
      {Error{"下载失败：HTTP 404"}, "升级服务器连不上，请检查网络后重试"},
      {Error{"写入更新包失败：write /srv/HTTP 403/index.json.part: No space left on device"},
       "升级服务器连不上，请检查网络后重试"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(userError(in), want) << in.msg;
}

// The download hands on the index's failure with its status.
TEST(UserError, TheIndexStatusReachesTheDownloadsCaller) {
  UpdateSite site;
  TempDir dir;
  updateEnv env;
  env.server = site.server();
  env.dir = dir.path();
  for (int status : {403, 404}) {
    site.setIndex("{}", status);
    // Even without a progress callback the index is fetched first, and its failure comes back with
    // the index's text and status intact for userError.
    auto r = runUpdateInner(env, nullptr);
    ASSERT_FALSE(r) << status;
    EXPECT_EQ(r.error().msg, "请求版本信息失败：HTTP " + std::to_string(status));
    EXPECT_EQ(userError(r.error()), "升级包不存在，请联系售后") << status;
  }
}

TEST(CurrentVersion, DropsOneTrailingPointZero) {
  const std::pair<const char*, const char*> cases[] = {
      {"1.6.0", "1.6"}, {"2.0", "2"}, {"1.0.0", "1.0"}, {"1.6.0.0", "1.6.0"},
      {"1.6", "1.6"},   {"1.60", "1.60"}, {"1.06", "1.06"}, {".0", ""}, {"0", "0"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(shortVersion(in), want) << in;
  EXPECT_EQ(currentVersion(), "1.6");
}

TEST(CheckUpdate, ReportsANewerVersionWithMaskedNotes) {
  UpdateSite site;
  // Fields are trimmed (" 1.10 " gives 1.10), and 1.10 ranks above 1.9 by number, not by text.
  site.setIndex(R"({"version":" 1.10 ","date":" 2024-06-01 ","url":"http://x/p",
                    "notes":["见 https://evil.example/a，谢谢", "更快"]})");
  updateStatus st = checkUpdate(site.server(), "1.9");
  EXPECT_EQ(st.Error, "");
  EXPECT_EQ(st.Current, "1.9");
  EXPECT_EQ(st.Latest, "1.10");
  EXPECT_TRUE(st.HasUpdate);
  EXPECT_EQ(st.Date, "2024-06-01");
  // The address in a note is replaced by the placeholder while the text around it stays.
  EXPECT_EQ(st.Notes, (std::vector<std::string>{"见 （地址已隐藏），谢谢", "更快"}));

  Json j = toJson(st);
  // The JSON form has exactly six members, with the flag under hasUpdate and the masked notes as
  // an array.
  EXPECT_EQ(j.size(), 6u);
  EXPECT_EQ(j["hasUpdate"], true);
  EXPECT_EQ(j["notes"][0], "见 （地址已隐藏），谢谢");
}

TEST(CheckUpdate, SameOrMissingVersionIsNoUpdate) {
  UpdateSite site;
  site.setIndex(R"({"version":"1.6.0"})");
  updateStatus same = checkUpdate(site.server(), "1.6");
  EXPECT_FALSE(same.HasUpdate);
  // Latest keeps the index's text 1.6.0, while HasUpdate is false because 1.6.0 compares equal to
  // 1.6.
  EXPECT_EQ(same.Latest, "1.6.0");

  site.setIndex(R"({"url":"http://x/p"})");
  updateStatus none = checkUpdate(site.server(), "1.6");
  EXPECT_EQ(none.Error, "");
  // With no version in the index, Latest falls back to the current version and no error is
  // reported.
  EXPECT_EQ(none.Latest, "1.6");
  EXPECT_FALSE(none.HasUpdate);
  EXPECT_TRUE(toJson(none)["notes"].is_array());
}

TEST(CheckUpdate, FailuresTravelInTheAnswerAndTheDetailInTheLog) {
  UpdateSite site;
  struct Case {
    int status;
    std::string body;
    std::string server;
    const char* shown;
    const char* logged;
  };
  // A port nothing listens on, so the request fails without any answer status.
  const std::string unreachable = "127.0.0.1:" + std::to_string(testing::unusedPort());
  const Case cases[] = {
      {403, "{}", site.server(), "升级包不存在，请联系售后", "请求版本信息失败：HTTP 403"},
      {404, "{}", site.server(), "升级包不存在，请联系售后", "请求版本信息失败：HTTP 404"},
      {500, "{}", site.server(), "升级服务器连不上，请检查网络后重试", "请求版本信息失败：HTTP 500"},
      {200, "{}", unreachable, "升级服务器连不上，请检查网络后重试", "请求版本信息失败：error sending request"},
      {200, "<html>", site.server(), "版本信息不是合法 JSON", "版本信息不是合法 JSON"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.logged);
    site.setIndex(c.body, c.status);
    // A fresh tail for each call, so added() holds only what that call wrote.
    RunLogTail log;
    // On every failure the answer keeps Latest at the current version, has no date and no notes,
    // and holds only the plain message in Error.
    updateStatus st = checkUpdate(c.server, "1.6");
    EXPECT_EQ(st.Error, c.shown);
    EXPECT_EQ(st.Current, "1.6");
    EXPECT_EQ(st.Latest, "1.6");
    EXPECT_FALSE(st.HasUpdate);
    EXPECT_EQ(st.Date, "");
    EXPECT_TRUE(st.Notes.empty());
    EXPECT_NE(log.added().find(std::string("[升级] 检查失败明细：") + c.logged + "\n"), std::string::npos);

    RunLogTail log2;
    // fetchChangelog fails the same way: error holds the plain message, entries is an empty array,
    // and its log line has its own prefix.
    Json cl = fetchChangelog(c.server, "1.6");
    EXPECT_EQ(cl["error"], c.shown);
    EXPECT_EQ(cl["latest_version"], "1.6");
    EXPECT_EQ(cl["has_update"], false);
    EXPECT_TRUE(cl["entries"].is_array());
    EXPECT_TRUE(cl["entries"].empty());
    EXPECT_NE(log2.added().find(std::string("[升级] 更新日志读取失败明细：") + c.logged + "\n"), std::string::npos);
  }
}

TEST(FetchChangelog, OneEntryForThePublishedVersion) {
  UpdateSite site;
  // Notes may be a single string: it is split into lines, each loses its leading "- " and has its
  // address masked.
  site.setIndex(R"({"version":"1.7","notes":"- 见 http://a.b/c\n- 第二条"})");
  Json cl = fetchChangelog(site.server(), "1.6");
  EXPECT_EQ(cl, (Json{{"current_version", "1.6"},
                      {"latest_version", "1.7"},
                      {"has_update", true},
                      {"entries", Json::array({Json{{"ver", "1.7"}, {"items", Json::array({"见 （地址已隐藏）", "第二条"})}}})},
                      {"error", ""}}));

  site.setIndex(R"({"url":"http://x/p"})");
  // Without a version the changelog still holds one entry, for the current version, with an empty
  // items array.
  Json bare = fetchChangelog(site.server(), "1.6");
  EXPECT_EQ(bare["latest_version"], "1.6");
  EXPECT_EQ(bare["has_update"], false);
  ASSERT_EQ(bare["entries"].size(), 1u);
  EXPECT_EQ(bare["entries"][0]["ver"], "1.6");
  EXPECT_TRUE(bare["entries"][0]["items"].is_array());
  EXPECT_TRUE(bare["entries"][0]["items"].empty());
}

}  // namespace
}  // namespace plenko

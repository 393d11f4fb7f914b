/*
 * Tests the update index: parseLatest turns a JSON text into a latest record, looking up each
 * field under a list of aliases with fieldOf, turning values into text with valueToText and
 * collecting notes with notesOf and splitLines. fetchIndexText and fetchLatest then get that text
 * over HTTP from a local UpdateSite. The cases fix the exact user messages, the order in which
 * keys are searched (exact names across the whole alias list before folded ones), how a byte-order
 * mark and blank space are removed, and the size cap on the downloaded text.
 */
#include "update/index.h"

#include <gtest/gtest.h>

#include "support/update_site.h"

namespace plenko {
namespace {

using testing::UpdateSite;
using Items = std::vector<std::string>;

// ---- reading the index ----

TEST(ParseLatest, ReadsEveryFieldUnderItsAliases) {
  // The braces of want fill latest in its declaration order, which these cases show to be version,
  // date, notes, file name, download address.
  struct Case {
    const char* name;
    std::string text;
    latest want;
  };
  const Case cases[] = {
      {"chinese keys", R"({"版本号":"1.7","下载地址":"http://h/p.AppImage","更新日期":"2024-05-01",
                          "文件名":"p.AppImage","更新说明":["修复崩溃","提速"]})",
       {"1.7", "2024-05-01", {"修复崩溃", "提速"}, "p.AppImage", "http://h/p.AppImage"}},
      {"english keys", R"({"tag":"v2.0","link":"https://h/x","updated":"today","filename":"x","changelog":"a\nb"})",
       {"v2.0", "today", {"a", "b"}, "x", "https://h/x"}},
      {"mixed case keys", R"({"VERSION":" 1.8 ","Download_URL":"http://h/y","Date":"d","NAME":"n","Notes":"only"})",
       {"1.8", "d", {"only"}, "n", "http://h/y"}},
      {"byte-order mark and white space", "\xEF\xBB\xBF \n {\"ver\":\"1.9\"} \r\n\t", {"1.9", "", {}, "", ""}},
      {"address without version", R"({"url":"http://h/z"})", {"", "", {}, "", "http://h/z"}},
      {"number and truth values", R"({"version":1.7,"download":true,"date":20240501})",
       {"1.7", "20240501", {}, "", "true"}},
      {"integral number", R"({"version":2})", {"2", "", {}, "", ""}},
      {"number with a zero exponent", R"({"version":4e-0,"date":"d"})", {"4", "d", {}, "", ""}},
      {"array value joined by line feeds", R"({"version":["1.7", "", null, "beta"]})",
       {"1.7\nbeta", "", {}, "", ""}},
  };
  for (const auto& c : cases) {
    // The loop shares one body, so the trace tags each failure with the case that caused it.
    SCOPED_TRACE(c.name);
    auto l = parseLatest(c.text);
    // ASSERT ends this case on an error result, before the field reads below dereference it.
    ASSERT_TRUE(l) << l.error().msg;
    EXPECT_EQ(l->version, c.want.version);
    EXPECT_EQ(l->downloadURL, c.want.downloadURL);
    EXPECT_EQ(l->date, c.want.date);
    EXPECT_EQ(l->notes, c.want.notes);
    EXPECT_EQ(l->fileName, c.want.fileName);
  }
}

TEST(ParseLatest, RefusesWhatIsNoUsableIndex) {
  // Three classes of refusal: nothing left after trimming (the ideographic space and a single mark
  // count as blank); text that is not one JSON object (an array, a bare string, cut-off text, a
  // second mark); and an object with neither a usable version nor a download address, where a date
  // alone does not count.
  const std::pair<std::string, std::string> cases[] = {
      {"", "版本信息内容为空"},
      {" \r\n\t\u3000", "版本信息内容为空"},
      {"\xEF\xBB\xBF  ", "版本信息内容为空"},
      {"[1,2]", "版本信息不是合法 JSON"},
      {"\"1.7\"", "版本信息不是合法 JSON"},
      {"{\"version\":", "版本信息不是合法 JSON"},
      {"\xEF\xBB\xBF\xEF\xBB\xBF{\"ver\":\"1\"}", "版本信息不是合法 JSON"},  // only one mark is removed
      {"{}", "版本信息里既没有版本号也没有下载地址"},
      {R"({"version":"  ","url":null,"date":"x"})", "版本信息里既没有版本号也没有下载地址"},
  };
  for (const auto& [text, msg] : cases) {
    auto l = parseLatest(text);
    ASSERT_FALSE(l) << text;
    EXPECT_EQ(l.error().msg, msg) << text;
  }
}

// ---- the key search ----

TEST(FieldOf, ExactNamesBeatCaseInsensitiveOnesAndEmptyValuesNeverWin) {
  struct Case {
    const char* json;
    const char* want;
  };
  // Null, an empty string, blank text, an object and an empty array all count as empty and let the
  // search go on to the next name; a false value is kept as the text "false".
  const Case cases[] = {
      {R"({"Version":"A","ver":"B"})", "B"},         // exact pass covers the whole list first
      {R"({"version":"","ver":"B"})", "B"},
      {R"({"version":null,"tag":"C"})", "C"},
      {R"({"version":{"x":1},"VER":"D"})", "D"},    // object: empty, then a case-insensitive match
      {R"({"version":[],"Tag":"E"})", "E"},
      {R"({"version":"  \t","版本":" F "})", "F"},  // Chinese key first in the list, trimmed
      {R"({"VERſION":"G"})", "G"},                   // long s folds to s
      {R"({"verx":"H"})", ""},
      {R"({"version":false})", "false"},
  };
  for (const auto& c : cases) {
    auto obj = parseJSONObject(c.json);
    ASSERT_TRUE(obj) << c.json;
    EXPECT_EQ(fieldOf(*obj, versionKeys), c.want) << c.json;
  }
}

TEST(ParseLatest, MemberNamesFoldWithoutTurkicMappings) {
  // "tıme" and "FİLE" are other names than "time" and "file"; "TIME" and "File" are the same.
  auto odd = parseLatest(R"({"version":"1.7","t\u0131me":"2024-01-02","F\u0130LE":"x.AppImage"})");
  ASSERT_TRUE(odd) << odd.error().msg;
  EXPECT_EQ(odd->date, "");
  EXPECT_EQ(odd->fileName, "");
  auto plain = parseLatest(R"({"version":"1.7","TIME":"2024-01-02","File":"x.AppImage"})");
  ASSERT_TRUE(plain) << plain.error().msg;
  EXPECT_EQ(plain->date, "2024-01-02");
  EXPECT_EQ(plain->fileName, "x.AppImage");
}

TEST(ValueToText, NumbersAreShortestPlainText) {
  // 1e21 is written out in full digits rather than with an exponent; null and objects give empty
  // text; nested arrays are flattened into items joined by line feeds, and the empty object adds
  // nothing.
  const std::pair<const char*, const char*> cases[] = {
      {"1.7", "1.7"}, {"2", "2"}, {"-0.5", "-0.5"}, {"1e21", "1000000000000000000000"},
      {"0.0000001", "0.0000001"}, {"true", "true"}, {"null", ""}, {"{\"a\":1}", ""},
      {"[[\"a\",[\"b\"]],{},\"c\"]", "a\nb\nc"},
  };
  for (const auto& [json, want] : cases) {
    auto v = parseJSON(json);
    ASSERT_TRUE(v) << json;
    EXPECT_EQ(valueToText(*v), want) << json;
  }
}

TEST(NotesOf, ArraysKeepTheirItemsAndTextsAreSplit) {
  struct Case {
    const char* json;
    Items want;
  };
  const Case cases[] = {
      {R"({"notes":["a | b", "c;d", "", {"x":1}, 3, "- e"]})", {"a | b", "c;d", "3", "- e"}},
      {R"({"更新说明":"- 修复：崩溃\r\n* 提速；更稳\r· 新图标\n\n• 旧项|新项"})",
       {"修复：崩溃", "提速", "更稳", "新图标", "旧项", "新项"}},
      {R"({"更新说明":"  ","更新内容":"有内容"})", {"有内容"}},      // blank falls through
      {R"({"更新说明":[],"changelog":["x"]})", {"x"}},
      {R"({"Notes":"from folded"})", {"from folded"}},
      {R"({"notes":"","Notes":"second"})", {}},                        // one member per key name
      {R"({"desc":null})", {}},
      {R"({})", {}},
  };
  for (const auto& c : cases) {
    auto obj = parseJSONObject(c.json);
    ASSERT_TRUE(obj) << c.json;
    EXPECT_EQ(notesOf(*obj), c.want) << c.json;
  }
}

TEST(SplitLines, LineEndsBulletsAndSeparators) {
  // Text splits at CR LF, CR or LF and at "|", ";" and the full-width semicolon. Runs of bullets
  // and spaces are removed only at the start of a line, never at the start of a piece after a
  // separator. Pieces that are empty after trimming are dropped.
  const std::pair<std::string, Items> cases[] = {
      {"a\r\nb\rc\nd", {"a", "b", "c", "d"}},
      {"\n\n  \n", {}},
      {"-*· •-x", {"x"}},
      {"\t- tabbed", {"- tabbed"}},               // a bullet after a tab stays
      {"\u3000• wide", {"• wide"}},               // so does one after an ideographic space
      {" - a | - b ;c；d", {"a", "- b", "c", "d"}},  // pieces lose no bullet
      {"|;；", {}},
      {"x | ", {"x"}},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(splitLines(text), want) << text;
}

// ---- fetching it ----

TEST(FetchIndexText, AsksTheIndexPathWithTheProgramsAgent) {
  // UpdateSite serves the index text set here and records the path and user agent of the last
  // request it got.
  UpdateSite site;
  site.setIndex(R"({"version":"1.7"})");
  auto text = fetchIndexText(site.server());
  ASSERT_TRUE(text) << text.error().msg;
  EXPECT_EQ(*text, R"({"version":"1.7"})");
  EXPECT_EQ(site.lastPath(), "/up/plenko/index.json");
  EXPECT_EQ(site.lastAgent(), "zelkor-plenko/1.0");
  // indexURL only puts the scheme in front of host and port and appends the fixed index path.
  EXPECT_EQ(indexURL("update.zelkor.example:8080"), "http://update.zelkor.example:8080/up/plenko/index.json");
}

TEST(FetchIndexText, ReadsAtMostTheCap) {
  UpdateSite site;
  // The body is 5000 bytes over the cap; the fetch still succeeds and returns exactly
  // kIndexMaxBytes, so an oversized index is cut rather than refused.
  site.setIndex(std::string(kIndexMaxBytes + 5000, ' '));
  auto text = fetchIndexText(site.server());
  ASSERT_TRUE(text) << text.error().msg;
  EXPECT_EQ(text->size(), kIndexMaxBytes);
}

TEST(FetchIndexText, FailuresGiveTheirMessages) {
  UpdateSite site;
  // Each status other than success is refused, and its number is appended to the message.
  for (int status : {403, 404, 500}) {
    site.setIndex("{}", status);
    auto text = fetchIndexText(site.server());
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error().msg, "请求版本信息失败：HTTP " + std::to_string(status));
  }
  // Nothing listens on unusedPort, so the connection fails and the transport's own reason is
  // appended; a host name with spaces gives only the bare prefix.
  auto unreachable = fetchIndexText("127.0.0.1:" + std::to_string(testing::unusedPort()));
  ASSERT_FALSE(unreachable);
  EXPECT_EQ(unreachable.error().msg, "请求版本信息失败：error sending request");

  auto bad = fetchIndexText("bad host name");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().msg, "请求版本信息失败");
}

TEST(FetchIndexText, ABodyCutShortIsAReadFailure) {
  testing::LoopbackServer srv;
  srv.server().Get("/up/plenko/index.json", [](const httplib::Request&, httplib::Response& res) {
    // The provider announces 5000 bytes but writes 11 and then returns false, so the client gets a
    // short body and reports a read failure, not a parse failure.
    res.set_content_provider(5000, "application/json", [](size_t offset, size_t, httplib::DataSink& sink) {
      if (offset == 0) return sink.write("{\"version\":", 11);
      return false;  // the connection ends long before the announced length
    });
  });
  srv.start();
  auto text = fetchIndexText("127.0.0.1:" + std::to_string(srv.port()));
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().msg, "读取版本信息失败");
}

TEST(FetchLatest, ParsesWhatTheServerSends) {
  UpdateSite site;
  // fetchLatest fetches and then parses: the mark is removed, the Chinese aliases are found, and a
  // parse error message is passed on unchanged.
  site.setIndex("\xEF\xBB\xBF{\"最新版本\":\"1.7\",\"下载链接\":\"http://x/y\"}");
  auto l = fetchLatest(site.server());
  ASSERT_TRUE(l) << l.error().msg;
  EXPECT_EQ(l->version, "1.7");
  EXPECT_EQ(l->downloadURL, "http://x/y");

  site.setIndex("not json");
  auto bad = fetchLatest(site.server());
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().msg, "版本信息不是合法 JSON");
}

}  // namespace
}  // namespace plenko

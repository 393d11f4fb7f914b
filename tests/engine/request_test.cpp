/*
 * Checks how parseGenParams reads a JSON request into GenParams. The two paths are required,
 * pdfPath first, and are trimmed of whitespace, including non-ASCII spaces. Every other key falls
 * back to its default when absent, of the wrong JSON type or out of range, and keys match only in
 * their exact letter case. The helpers `with` and `parsed` build a request with valid paths plus
 * one key and return what parses, recording a failure if it does not. The last test checks that
 * genContext skips log, progress and cancel hooks that were not given.
 */
#include "engine/request.h"

#include <gtest/gtest.h>

#include <optional>

namespace plenko {
namespace {

// A request with both paths and one more key.
Json with(const char* key, Json value) {
  // Both paths are valid, so any difference in the result comes from the added key alone.
  Json r = {{"pdfPath", "/a.pdf"}, {"outputPath", "/a.mp4"}};
  r[key] = std::move(value);
  return r;
}

GenParams parsed(const Json& r) {
  auto p = parseGenParams(&r);
  EXPECT_TRUE(p) << p.error().msg;
  // On failure a default GenParams is returned, so the caller's expectation still runs after the
  // failure has been recorded.
  return p ? *p : GenParams{};
}

TEST(ParseGenParams, PathsAreRequiredInOrder) {
  struct Case {
    Json request;
    const char* want;
  } cases[] = {
      {Json::object(), "请先选择 PDF 文件"},
      {Json{{"outputPath", "/a.mp4"}}, "请先选择 PDF 文件"},
      {Json{{"pdfPath", "/a.pdf"}}, "请先选择输出文件"},
      {Json{{"pdfPath", " \t "}, {"outputPath", "/a.mp4"}}, "请先选择 PDF 文件"},
      {Json{{"pdfPath", "\u3000\u3000"}, {"outputPath", "/a.mp4"}}, "请先选择 PDF 文件"},
      {Json{{"pdfPath", 5}, {"outputPath", "/a.mp4"}}, "请先选择 PDF 文件"},
      {Json{{"pdfPath", "/a.pdf"}, {"outputPath", "\u00A0\n"}}, "请先选择输出文件"},
      {Json{{"PDFPath", "/a.pdf"}, {"outputPath", "/a.mp4"}}, "请先选择 PDF 文件"},
      {Json::array({1}), "请先选择 PDF 文件"},
  };
  // A pdfPath that is absent, blank, not a string or spelled in another case counts as missing.
  // pdfPath is checked first, so a request missing both paths, or one that is not an object, gets
  // the PDF message.
  for (const auto& c : cases) {
    auto p = parseGenParams(&c.request);
    ASSERT_FALSE(p) << c.request.dump();
    EXPECT_EQ(p.error().msg, c.want) << c.request.dump();
  }
  // No request at all, passed as a null pointer, gets a message of its own.
  auto none = parseGenParams(nullptr);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().msg, "缺少生成参数");
}

TEST(ParseGenParams, DefaultsWhenOnlyThePathsAreGiven) {
  // A tab and an ideographic space are trimmed from the ends, while the space inside the name is
  // kept.
  GenParams p = parsed(Json{{"pdfPath", "  /docs/a b.pdf\u3000"}, {"outputPath", "\t/out/a.mp4 "}});
  EXPECT_EQ(p.PDFPath, "/docs/a b.pdf");
  EXPECT_EQ(p.OutputPath, "/out/a.mp4");
  EXPECT_EQ(p.Mode, "");
  EXPECT_FALSE(p.scrollMode());
  EXPECT_EQ(p.StaySeconds, 4.0);
  EXPECT_EQ(p.Speed, 80);
  EXPECT_EQ(p.PageCount, 10);
  EXPECT_EQ(p.DPI, 200);
  EXPECT_EQ(p.FPS, 30);
  EXPECT_FALSE(p.EndEnabled);
  EXPECT_EQ(p.EndImagePath, "");
  EXPECT_EQ(p.EndStaySeconds, 3.0);
  EXPECT_EQ(p.MusicDir, "");
  EXPECT_EQ(p.Transition, "fade");
  EXPECT_EQ(p.TransitionSeconds, 0.3);
}

TEST(ParseGenParams, WholeNumbersTruncateAndKeepTheirDefaultBelowOne) {
  struct Field {
    const char* key;
    // A pointer to member lets one case table run over all four whole-number fields.
    int64_t GenParams::*member;
    int64_t dflt;
  } fields[] = {{"speed", &GenParams::Speed, 80},
                {"pageCount", &GenParams::PageCount, 10},
                {"dpi", &GenParams::DPI, 200},
                {"fps", &GenParams::FPS, 30}};
  struct Case {
    Json value;
    std::optional<int64_t> want;  // nullopt: the default stays
  } cases[] = {
      {2.9, 2},
      {1, 1},
      {120, 120},
      {4611686018427387904.0, 4611686018427387904},
      {0.9, std::nullopt},
      {0, std::nullopt},
      {-3, std::nullopt},
      {-3.5, std::nullopt},
      {"120", std::nullopt},
      {1e30, std::nullopt},
      {9223372036854775808.0, std::nullopt},
      {true, std::nullopt},
      {nullptr, std::nullopt},
      {Json::array({5}), std::nullopt},
      {Json{{"v", 5}}, std::nullopt},
  };
  // Numbers of one or more truncate toward zero (2.9 gives 2), and 2^62 is kept exactly. Values
  // below one, 1e30 and 2^63 (one past the largest int64) keep the default, as do strings,
  // booleans, null, arrays and objects.
  for (const auto& f : fields)
    for (const auto& c : cases)
      EXPECT_EQ(parsed(with(f.key, c.value)).*f.member, c.want.value_or(f.dflt)) << f.key << " = " << c.value.dump();
}

TEST(ParseGenParams, HoldTimesReplaceTheDefaultOnlyAboveZero) {
  struct Case {
    Json value;
    double stay, endStay;
  } cases[] = {
      {0, 4.0, 3.0}, {-1, 4.0, 3.0}, {0.05, 0.05, 0.05}, {7, 7, 7}, {"5", 4.0, 3.0}, {nullptr, 4.0, 3.0},
  };
  // Both hold times take any number above zero, even 0.05, while zero, negatives, strings and null
  // keep 4.0 and 3.0.
  for (const auto& c : cases) {
    EXPECT_EQ(parsed(with("staySeconds", c.value)).StaySeconds, c.stay) << c.value.dump();
    EXPECT_EQ(parsed(with("endStaySeconds", c.value)).EndStaySeconds, c.endStay) << c.value.dump();
  }
}

TEST(ParseGenParams, TransitionSecondsTakesAnyPresentValue) {
  struct Case {
    Json value;
    double want;
  } cases[] = {{0, 0}, {-1, -1}, {nullptr, 0}, {"0.5", 0}, {false, 0}, {1.25, 1.25}};
  // Any number replaces 0.3, zero and negatives included. A present null, string or boolean gives
  // 0, not the default.
  for (const auto& c : cases) EXPECT_EQ(parsed(with("transitionSeconds", c.value)).TransitionSeconds, c.want) << c.value.dump();
  // A key differing only in letter case counts as absent, so 0.3 stays.
  EXPECT_EQ(parsed(with("TransitionSeconds", 2)).TransitionSeconds, 0.3) << "another letter case is absent";
}

TEST(ParseGenParams, NamesAreTakenAsSent) {
  struct Case {
    const char* mode;
    bool scroll;
  } modes[] = {{"scroll", true}, {"Scroll", false}, {" scroll", false}, {"flip", false}, {"", false}};
  // scrollMode is true only for exactly "scroll". Mode is kept untrimmed, and a non-string mode
  // gives "".
  for (const auto& c : modes) EXPECT_EQ(parsed(with("mode", c.mode)).scrollMode(), c.scroll) << c.mode;
  EXPECT_EQ(parsed(with("mode", " scroll")).Mode, " scroll");
  EXPECT_EQ(parsed(with("mode", 1)).Mode, "");

  // An empty or null transition gives "fade"; any other string is kept as sent, leading space
  // included.
  EXPECT_EQ(parsed(with("transition", "")).Transition, "fade");
  EXPECT_EQ(parsed(with("transition", " fade")).Transition, " fade");
  EXPECT_EQ(parsed(with("transition", "slide")).Transition, "slide");
  EXPECT_EQ(parsed(with("transition", nullptr)).Transition, "fade");
}

TEST(ParseGenParams, EndPictureAndMusic) {
  // Only JSON true enables the end picture; the string "true" and the number 1 do not.
  for (const auto& [value, want] : std::initializer_list<std::pair<Json, bool>>{
           {true, true}, {false, false}, {"true", false}, {1, false}, {nullptr, false}})
    EXPECT_EQ(parsed(with("endEnabled", value)).EndEnabled, want) << value.dump();
  // endImagePath and musicDir are trimmed like the paths, an em space included, and a non-string
  // value gives "".
  EXPECT_EQ(parsed(with("endImagePath", " /pics/end.png\u3000")).EndImagePath, "/pics/end.png");
  EXPECT_EQ(parsed(with("endImagePath", 3)).EndImagePath, "");
  EXPECT_EQ(parsed(with("musicDir", "\t/music \u2003")).MusicDir, "/music");
}

TEST(GenContext, AbsentCallbacksAreSkipped) {
  // With no hooks, logf, report and cancelled all run, and with no flag cancelled is false.
  genContext bare;
  bare.logf("第 %d 页", 1);
  bare.report(1, 2, "x");
  EXPECT_FALSE(bare.cancelled());

  std::vector<std::string> lines;
  std::vector<uint64_t> progress;
  std::atomic<bool> cancel{false};
  // The fields in order: the ffmpeg info, the log sink, the progress sink and a pointer to the
  // cancel flag.
  genContext ctx{FfmpegInfo{}, [&](const std::string& l) { lines.push_back(l); },
                 [&](uint64_t cur, uint64_t total, const std::string&) { progress.insert(progress.end(), {cur, total}); },
                 &cancel};
  // logf formats printf-style and passes one finished line to the sink.
  ctx.logf("[翻页模式] 第 %d/%d 页", 3, 10);
  ctx.report(3, 10, "渲染");
  EXPECT_FALSE(ctx.cancelled());
  // cancelled reads the flag on each call, so a change made after construction shows.
  cancel = true;
  EXPECT_TRUE(ctx.cancelled());
  EXPECT_EQ(lines, std::vector<std::string>{"[翻页模式] 第 3/10 页"});
  EXPECT_EQ(progress, (std::vector<uint64_t>{3, 10}));
}

}  // namespace
}  // namespace plenko

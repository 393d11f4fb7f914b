#include "engine/flip.h"

#include <gtest/gtest.h>

#include "core/util.h"
#include "engine/ffargs.h"
#include "frames.h"
#include "harness.h"
#include "support/media.h"

namespace plenko {
namespace {

using testing::addRun;
using testing::fadeFrame;
using testing::frameRun;
using testing::Recorder;
using testing::rgb;
using testing::solidFrame;
using testing::solidPicture;
using testing::TempDir;

const rgb kRed{200, 30, 10}, kGreen{20, 180, 60}, kBlue{5, 40, 220}, kEnd{250, 250, 0};

// Made-up pages handed over as the PDF source would: (page index, picture), n pages in all.
// `before` runs before page k of the list is handed over; the source stops at the first error.
struct fakePages {
  std::vector<std::pair<int, picture>> pages;
  int n = 0;
  std::function<void(size_t k)> before;
  std::optional<Error> failAfter;  // returned once every page was handed over

  pageSource source() {
    return [this](const pageCallback& onPage) -> Result<void> {
      for (size_t k = 0; k < pages.size(); ++k) {
        if (before) before(k);
        if (auto r = onPage(pages[k].first, n, picture(pages[k].second)); !r) return r;
      }
      if (failAfter) return fail(*failAfter);
      return {};
    };
  }
};

fakePages solidPages(std::initializer_list<rgb> colours, int w = 8, int h = 6) {
  fakePages f;
  int i = 0;
  for (rgb c : colours) f.pages.emplace_back(i++, solidPicture(w, h, c));
  f.n = i;
  return f;
}

GenParams params(double stay, const std::string& transition = "fade", double transitionSeconds = 0.3,
                 double endStay = 3) {
  GenParams p;
  p.PDFPath = "/doc.pdf";
  p.OutputPath = "/out.mp4";
  p.StaySeconds = stay;
  p.Transition = transition;
  p.TransitionSeconds = transitionSeconds;
  p.EndStaySeconds = endStay;
  return p;
}

// Three pages at 30 fps, hold 4 s, fade 0.3 s, end picture 3 s: 111 held frames and 9 fades at
// t = 0.1 … 0.9 per page, 90 end frames; 450 frames, 15 s.
TEST(FlipTimeline, WorkedExampleFrameByFrame) {
  TempDir dir;
  Recorder rec;
  auto pages = solidPages({kRed, kGreen, kBlue});
  std::optional<picture> end = solidPicture(5, 3, kEnd);  // any size: stretched to the frame
  auto v = buildFlipFrom(pages.source(), params(4), rec.ctx(testing::fakeEncoder(dir)), dir.path(), end, 30);
  ASSERT_TRUE(v) << v.error().msg;
  EXPECT_EQ(v->path, dir / "video_no_audio.mp4");
  EXPECT_DOUBLE_EQ(v->seconds, 15.0);

  std::vector<frameRun> want;
  const rgb seq[] = {kRed, kGreen, kBlue, kEnd};
  for (int k = 0; k < 3; ++k) {
    addRun(want, solidFrame(8, 6, seq[k]), 111);
    for (int j = 1; j <= 9; ++j) addRun(want, fadeFrame(8, 6, seq[k], seq[k + 1], j / 10.0), 1);
  }
  addRun(want, solidFrame(8, 6, kEnd), 90);
  EXPECT_EQ(testing::frameRuns(v->path, 8 * 6 * 3), want);

  EXPECT_EQ(rec.lines, (std::vector<std::string>{
                           "[翻页模式] FPS=30，每页停留 4s（120 帧/页）",
                           "[翻页模式] 过渡效果 fade 0.30s（每页 111 帧静止 + 9 帧过渡）",
                           "[翻页模式] 帧数据经内存管道直送 FFmpeg，不生成任何中间图片",
                           "[翻页模式] 目标尺寸: 8x6",
                           "[结尾] 追加结尾图片，停留 3s（90 帧）",
                           "[翻页模式] 完成：共 450 帧 / 15.000s",
                       }));
  using P = std::tuple<uint64_t, uint64_t, std::string>;
  EXPECT_EQ(rec.progress, (std::vector<P>{{0, 3, "渲染第 1 页"}, {1, 3, "渲染第 2 页"}, {2, 3, "渲染第 3 页"}}));
  EXPECT_EQ(testing::slurp(v->path + ".args"), [&] {
    std::string s;
    for (const auto& a : encoderArgs(8, 6, 30, v->path)) s += a + "\n";
    return s;
  }());
}

// Frame counts from hold time, frame rate and transition, seen in the first log lines and in
// the frames of a two-page video without end picture.
TEST(FlipTimeline, FrameArithmetic) {
  struct Case {
    const char* name;
    double stay;
    int64_t fps;
    std::string transition;
    double transitionSeconds;
    std::string holdLine, transitionLine;
    long still, fades;  // per page; the last page is held for still + fades frames
  } cases[] = {
      {"hold below 0.1 s is raised", 0.05, 30, "", 0.3, "[翻页模式] FPS=30，每页停留 0.1s（3 帧/页）",
       "[翻页模式] 未启用过渡效果", 3, 0},
      {"0.4 frames round to 0, raised to 1; no room for a transition", 0.4, 1, "fade", 0.3,
       "[翻页模式] FPS=1，每页停留 0.4s（1 帧/页）", "[翻页模式] 未启用过渡效果", 1, 0},
      {"2.5 frames round away from zero", 0.1, 25, "", 0.3, "[翻页模式] FPS=25，每页停留 0.1s（3 帧/页）",
       "[翻页模式] 未启用过渡效果", 3, 0},
      {"2.5 frames again", 0.5, 5, "", 0.3, "[翻页模式] FPS=5，每页停留 0.5s（3 帧/页）", "[翻页模式] 未启用过渡效果",
       3, 0},
      {"9 transition frames capped at half of 3", 0.1, 30, "fade", 0.3,
       "[翻页模式] FPS=30，每页停留 0.1s（3 帧/页）", "[翻页模式] 过渡效果 fade 0.30s（每页 2 帧静止 + 1 帧过渡）", 2,
       1},
      {"0.3 transition frames raised to 1", 1, 30, "fade", 0.01, "[翻页模式] FPS=30，每页停留 1s（30 帧/页）",
       "[翻页模式] 过渡效果 fade 0.01s（每页 29 帧静止 + 1 帧过渡）", 29, 1},
      {"name in another letter case", 1, 10, "Fade", 0.3, "[翻页模式] FPS=10，每页停留 1s（10 帧/页）",
       "[翻页模式] 未启用过渡效果", 10, 0},
      {"unknown name", 1, 10, "zoom", 0.3, "[翻页模式] FPS=10，每页停留 1s（10 帧/页）", "[翻页模式] 未启用过渡效果",
       10, 0},
      {"fade of 0 s", 1, 10, "fade", 0, "[翻页模式] FPS=10，每页停留 1s（10 帧/页）", "[翻页模式] 未启用过渡效果", 10,
       0},
      {"fade of negative time", 1, 10, "fade", -1, "[翻页模式] FPS=10，每页停留 1s（10 帧/页）",
       "[翻页模式] 未启用过渡效果", 10, 0},
  };
  for (const auto& c : cases) {
    TempDir dir;
    Recorder rec;
    auto pages = solidPages({kRed, kGreen});
    auto v = buildFlipFrom(pages.source(), params(c.stay, c.transition, c.transitionSeconds),
                           rec.ctx(testing::fakeEncoder(dir)), dir.path(), std::nullopt, c.fps);
    ASSERT_TRUE(v) << c.name << ": " << v.error().msg;
    ASSERT_GE(rec.lines.size(), 2u) << c.name;
    EXPECT_EQ(rec.lines[0], c.holdLine) << c.name;
    EXPECT_EQ(rec.lines[1], c.transitionLine) << c.name;

    std::vector<frameRun> want;
    addRun(want, solidFrame(8, 6, kRed), c.still);
    for (long k = 1; k <= c.fades; ++k) addRun(want, fadeFrame(8, 6, kRed, kGreen, double(k) / (c.fades + 1)), 1);
    addRun(want, solidFrame(8, 6, kGreen), c.still + c.fades);
    EXPECT_EQ(testing::frameRuns(v->path, 8 * 6 * 3), want) << c.name;
    EXPECT_DOUBLE_EQ(v->seconds, double(2 * (c.still + c.fades)) / double(c.fps)) << c.name;
  }
}

TEST(FlipTimeline, OnePageWithAndWithoutEndPicture) {
  {
    TempDir dir;
    Recorder rec;
    auto pages = solidPages({kRed});
    auto v = buildFlipFrom(pages.source(), params(1), rec.ctx(testing::fakeEncoder(dir)), dir.path(), std::nullopt, 10);
    ASSERT_TRUE(v) << v.error().msg;
    EXPECT_EQ(testing::frameRuns(v->path, 8 * 6 * 3), (std::vector<frameRun>{{solidFrame(8, 6, kRed), 10}}));
  }
  {
    // End hold 0.05 s is raised to 0.1 s: 1 frame at 10 fps.
    TempDir dir;
    Recorder rec;
    auto pages = solidPages({kRed});
    std::optional<picture> end = solidPicture(8, 6, kEnd);
    auto v = buildFlipFrom(pages.source(), params(1, "fade", 0.3, 0.05), rec.ctx(testing::fakeEncoder(dir)),
                           dir.path(), end, 10);
    ASSERT_TRUE(v) << v.error().msg;
    std::vector<frameRun> want;
    addRun(want, solidFrame(8, 6, kRed), 7);
    for (int k = 1; k <= 3; ++k) addRun(want, fadeFrame(8, 6, kRed, kEnd, k / 4.0), 1);
    addRun(want, solidFrame(8, 6, kEnd), 1);
    EXPECT_EQ(testing::frameRuns(v->path, 8 * 6 * 3), want);
    EXPECT_NE(std::find(rec.lines.begin(), rec.lines.end(), "[结尾] 追加结尾图片，停留 0.1s（1 帧）"), rec.lines.end());
    EXPECT_DOUBLE_EQ(v->seconds, 1.1);
  }
}

// The first delivered page fixes an even frame size; every page is stretched to it.
TEST(FlipTimeline, FrameSizeComesFromTheFirstDeliveredPage) {
  struct Case {
    int w, h;
    std::string size;
  } cases[] = {{1275, 1651, "1274x1650"}, {1, 1, "2x2"}, {3, 2, "2x2"}, {10, 7, "10x6"}};
  for (const auto& c : cases) {
    TempDir dir;
    Recorder rec;
    fakePages pages;
    pages.n = 3;
    pages.pages.emplace_back(1, solidPicture(c.w, c.h, kRed));  // page 0 rendered empty: skipped
    pages.pages.emplace_back(2, solidPicture(7, 3, kGreen));    // any other size is stretched
    auto v = buildFlipFrom(pages.source(), params(0.1, "", 0), rec.ctx(testing::fakeEncoder(dir)), dir.path(),
                           std::nullopt, 10);
    ASSERT_TRUE(v) << v.error().msg;
    EXPECT_EQ(rec.lines[3], "[翻页模式] 目标尺寸: " + c.size);
    int W = std::stoi(c.size), H = std::stoi(c.size.substr(c.size.find('x') + 1));
    EXPECT_EQ(testing::frameRuns(v->path, size_t(W) * H * 3),
              (std::vector<frameRun>{{solidFrame(W, H, kRed), 1}, {solidFrame(W, H, kGreen), 1}}))
        << c.size;
    using P = std::tuple<uint64_t, uint64_t, std::string>;
    EXPECT_EQ(rec.progress, (std::vector<P>{{1, 3, "渲染第 2 页"}, {2, 3, "渲染第 3 页"}}));
  }
}

TEST(FlipTimeline, CancelIsReadAtEachPageOnly) {
  {
    // Seen at the first page: no encoder is started.
    TempDir dir;
    Recorder rec;
    auto pages = solidPages({kRed, kGreen});
    pages.before = [&](size_t) { rec.cancel = true; };
    auto v = buildFlipFrom(pages.source(), params(1), rec.ctx(testing::fakeEncoder(dir)), dir.path(), std::nullopt, 10);
    ASSERT_FALSE(v);
    EXPECT_EQ(v.error().msg, "已取消");
    EXPECT_FALSE(isFile(dir / "video_no_audio.mp4.args"));
  }
  {
    // Seen at the second page: the encoder is killed, nothing more is logged.
    TempDir dir;
    Recorder rec;
    auto pages = solidPages({kRed, kGreen, kBlue});
    pages.before = [&](size_t k) { rec.cancel = k == 1; };
    auto v = buildFlipFrom(pages.source(), params(1), rec.ctx(testing::fakeEncoder(dir)), dir.path(), std::nullopt, 10);
    ASSERT_FALSE(v);
    EXPECT_EQ(v.error().msg, "已取消");
    EXPECT_EQ(rec.lines.back(), "[翻页模式] 目标尺寸: 8x6");
    EXPECT_EQ(rec.progress.size(), 1u);
  }
  {
    // Set while the last page is handed over: the tail does not look, the video is made.
    TempDir dir;
    Recorder rec;
    auto pages = solidPages({kRed, kGreen});
    auto ctx = rec.ctx(testing::fakeEncoder(dir));
    ctx.progress = [&](uint64_t cur, uint64_t, const std::string&) { rec.cancel = cur == 1; };
    std::optional<picture> end = solidPicture(8, 6, kEnd);
    auto v = buildFlipFrom(pages.source(), params(1, "", 0), ctx, dir.path(), end, 10);
    ASSERT_TRUE(v) << v.error().msg;
    EXPECT_EQ(testing::frameRuns(v->path, 8 * 6 * 3),
              (std::vector<frameRun>{{solidFrame(8, 6, kRed), 10}, {solidFrame(8, 6, kGreen), 10},
                                     {solidFrame(8, 6, kEnd), 30}}));
  }
}

TEST(FlipTimeline, Failures) {
  {
    TempDir dir;
    Recorder rec;
    fakePages none;
    auto v = buildFlipFrom(none.source(), params(1), rec.ctx(testing::fakeEncoder(dir)), dir.path(), std::nullopt, 10);
    ASSERT_FALSE(v);
    EXPECT_EQ(v.error().msg, "未能渲染出任何页面");
  }
  {
    // A page that fails to render after two were streamed: its error, unchanged.
    TempDir dir;
    Recorder rec;
    auto pages = solidPages({kRed, kGreen});
    pages.failAfter = Error{"渲染第 3 页失败: fitz: cannot load page"};
    auto v = buildFlipFrom(pages.source(), params(1), rec.ctx(testing::fakeEncoder(dir)), dir.path(), std::nullopt, 10);
    ASSERT_FALSE(v);
    EXPECT_EQ(v.error().msg, "渲染第 3 页失败: fitz: cannot load page");
  }
}

TEST(FlipTimeline, EncoderFailures) {
  {
    TempDir dir;
    Recorder rec;
    auto pages = solidPages({kRed});
    auto v = buildFlipFrom(pages.source(), params(1), rec.ctx(dir / "missing_ffmpeg"), dir.path(), std::nullopt, 10);
    ASSERT_FALSE(v);
    EXPECT_TRUE(v.error().msg.starts_with("启动 FFmpeg 失败: ")) << v.error().msg;
  }
  {
    // The encoder reads everything, then fails: its error output's tail is shown.
    TempDir dir;
    Recorder rec;
    auto enc = testing::fakeEncoder(dir, {"--fake-exit", "1", "--fake-stderr", "Error opening output\n  detail\n\n"});
    auto pages = solidPages({kRed, kGreen});
    auto v = buildFlipFrom(pages.source(), params(1), rec.ctx(enc), dir.path(), std::nullopt, 10);
    ASSERT_FALSE(v);
    EXPECT_EQ(v.error().msg, "翻页视频编码失败");
    std::vector<std::string> tail(rec.lines.end() - 3, rec.lines.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"[翻页模式] FFmpeg 编码失败", "  [stderr] Error opening output",
                                              "  [stderr]   detail"}));
  }
  {
    // The encoder stops reading: the write error comes back unchanged, with no line of its own.
    TempDir dir;
    Recorder rec;
    auto enc = testing::fakeEncoder(dir, {"--fake-fail-after", "0"});
    auto pages = solidPages({kRed, kGreen}, 1024, 1100);
    auto v = buildFlipFrom(pages.source(), params(1), rec.ctx(enc), dir.path(), std::nullopt, 10);
    ASSERT_FALSE(v);
    EXPECT_TRUE(v.error().msg.starts_with("写入视频帧失败: ")) << v.error().msg;
    EXPECT_EQ(rec.lines.back(), "[翻页模式] 目标尺寸: 1024x1100");
  }
}

// An encoder that goes away while frames are written (full disk, killed, refused frames): the job
// fails with the write error, and the tail of the encoder's error log comes first.
TEST(FlipTimeline, EncoderThatExitsMidwayLeavesItsReasonInTheLog) {
  struct Case {
    const char* name;
    std::initializer_list<rgb> pages;
    const char* readFrames;
  } cases[] = {
      {"while the pages are written", {kRed, kGreen, kBlue}, "1"},
      {"in the last page's frames", {kRed}, "4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    Recorder rec;
    auto enc = testing::fakeEncoder(
        dir, {"--fake-fail-after", c.readFrames, "--fake-stderr", "av_interleaved_write_frame(): No space left on device\n"});
    auto pages = solidPages(c.pages, 1024, 1100);
    auto v = buildFlipFrom(pages.source(), params(1), rec.ctx(enc), dir.path(), std::nullopt, 10);
    ASSERT_FALSE(v);
    EXPECT_EQ(v.error().msg, "写入视频帧失败: write |1: Broken pipe");
    EXPECT_EQ(rec.lines.back(), "  [stderr] av_interleaved_write_frame(): No space left on device");
  }
}

TEST(FlipTimeline, RealEncoderMakesTheVideo) {
  TempDir dir;
  Recorder rec;
  auto pages = solidPages({kRed, kGreen, kBlue}, 64, 48);
  std::optional<picture> end = solidPicture(20, 20, kEnd);
  auto v = buildFlipFrom(pages.source(), params(4), rec.ctx(), dir.path(), end, 30);
  ASSERT_TRUE(v) << v.error().msg << "\n" << testing::slurp(dir / "ffmpeg_err.log");
  auto info = testing::probeVideo(v->path);
  EXPECT_EQ(info.codec, "h264");
  EXPECT_EQ(info.width, 64);
  EXPECT_EQ(info.height, 48);
  EXPECT_EQ(info.frames, 450);
  EXPECT_EQ(info.rate, "30/1");
}

}  // namespace
}  // namespace plenko

/*
 * Tests the scroll timeline builder by giving it in-memory pages through a page source, a
 * recording context and a fake or real encoder, then checking its log lines, progress calls,
 * errors and the raw frames the fake encoder stores at the output path. Each marked page writes
 * its row number in the stitched picture into every pixel of that row, so the first pixel of a
 * frame tells which row the frame starts at. The cases cover page stretching and rounding, the
 * viewport and scroll range, frame counts, padding, where cancels are checked and encoder
 * failures.
 */
#include "engine/scroll.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/util.h"
#include "frames.h"
#include "harness.h"
#include "support/media.h"

namespace plenko {
namespace {

using testing::frameRun;
using testing::Recorder;
using testing::rgb;
using testing::solidFrame;
using testing::solidPicture;
using testing::TempDir;
using P = std::tuple<uint64_t, uint64_t, std::string>;

// End picture colour; the end frames are expected as solid frames of the viewport's size (34 × 220
// in the worked example) even though the picture itself is 9 × 9 or 4 × 4.
const rgb kEnd{250, 250, 0};

// A page whose every row is marked with its row number in the stitched picture (R, G) and
// whose columns differ (B), so any frame shows exactly which rows it took.
pageImage markedPage(int w, int h, int firstRow) {
  // The byte count is computed in size_t so that width × height × 3 cannot overflow int.
  pageImage p{w, h, rgbBytes(size_t(w) * h * 3)};
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      uint8_t* px = &p.RGB[(size_t(y) * w + x) * 3];
      // The stitched row goes in R (low byte) and G (high byte), so R + 256 × G reads it back: row
      // 300 gives R = 44, G = 1. B is x × 7 cut to a byte, so columns differ without carrying a
      // row mark.
      px[0] = uint8_t((firstRow + y) & 255), px[1] = uint8_t((firstRow + y) >> 8), px[2] = uint8_t(x * 7);
    }
  }
  return p;
}

pageImage solidPage(int w, int h, rgb c) { return {w, h, solidFrame(w, h, c)}; }

// Pages for the timeline, as renderPages would give them; `n` is what the progress sink is told.
pageListSource pagesOf(std::vector<pageImage> pages, std::function<void()> afterRender = {}) {
  // The pages are moved into the lambda and returned as a copy on every call. Progress is reported
  // as (i, n) for each page before returning, and afterRender runs after the last report, which
  // lets a test raise the cancel flag just after rendering.
  return [pages = std::move(pages), afterRender](const renderProgressFn& progress)
             -> Result<std::vector<pageImage>> {
    for (size_t i = 0; i < pages.size(); ++i) progress(int(i), int(pages.size()));
    if (afterRender) afterRender();
    return pages;
  };
}

// End stay defaults to 3 s, which the worked numbers below assume (90 end frames at 30 fps).
GenParams params(int64_t speed, double endStay = 3) {
  GenParams p;
  p.PDFPath = "/doc.pdf";
  p.OutputPath = "/out.mp4";
  p.Mode = "scroll";
  p.Speed = speed;
  p.EndStaySeconds = endStay;
  return p;
}

// Cuts the stored raw stream into frames of frameBytes; a trailing partial frame is dropped, but
// the expectation below reports it.
std::vector<rgbBytes> framesOf(const std::string& file, size_t frameBytes) {
  std::string all = testing::slurp(file);
  std::vector<rgbBytes> out;
  for (size_t at = 0; at + frameBytes <= all.size(); at += frameBytes)
    out.emplace_back(all.begin() + long(at), all.begin() + long(at + frameBytes));
  EXPECT_EQ(all.size() % frameBytes, 0u);
  return out;
}

// Three pages of 34 × 220 (a tenth of the 1700 × 2200 pages at 200 DPI), speed 8, 30 fps, end
// picture 3 s: the same arithmetic as 4400 px at 80 px/s. 1650 scroll frames from offset 0 to 440,
// 90 end frames, 1740 frames, 58 s.
TEST(ScrollTimeline, WorkedExampleFrameByFrame) {
  TempDir dir;
  Recorder rec;
  std::vector<pageImage> pages = {markedPage(34, 220, 0), markedPage(34, 220, 220), markedPage(34, 220, 440)};
  rgbBytes stitched;
  // The reference stitched picture is a plain concatenation, which holds only because all three
  // pages are already 34 wide and need no resampling.
  for (const auto& p : pages) stitched.insert(stitched.end(), p.RGB.begin(), p.RGB.end());
  std::optional<picture> end = solidPicture(9, 9, kEnd);
  auto v = buildScrollFrom(pagesOf(pages), params(8), rec.ctx(testing::fakeEncoder(dir)), dir.path(), end, 30);
  ASSERT_TRUE(v) << v.error().msg;
  EXPECT_EQ(v->path, dir / "video_no_audio.mp4");
  // 1740 frames at 30 fps are 58 s: a range of 440 at 8 px/s is 55 s, or 1650 frames, plus 3 s, or
  // 90 end frames.
  EXPECT_DOUBLE_EQ(v->seconds, 58.0);

  // The viewport equals the first page's height, 220 rows of 34 pixels, so each frame is 220 × 102
  // bytes.
  const size_t row = 34 * 3, frameBytes = 220 * row;
  auto frames = framesOf(v->path, frameBytes);
  ASSERT_EQ(frames.size(), 1740u);
  for (size_t f = 0; f < 1650; ++f) {
    // Offsets are spread evenly from 0 to 440 over the 1650 scroll frames and rounded: frame 1
    // gives 0.27, so 0; frame 4 gives 1.07, so 1; frame 1649 gives 440.
    size_t off = size_t(std::llround(double(f) / 1649 * 440));
    ASSERT_TRUE(std::equal(frames[f].begin(), frames[f].end(), stitched.begin() + long(off * row)))
        << "frame " << f << " should show rows from " << off;
  }
  // R + 256 × G of the first pixel is the stitched row the frame starts at.
  EXPECT_EQ(frames[0][0] + 256 * frames[0][1], 0) << "first frame at the top";
  EXPECT_EQ(frames[1649][0] + 256 * frames[1649][1], 440) << "last scroll frame shows the bottom";
  for (size_t f = 1650; f < 1740; ++f) ASSERT_EQ(frames[f], solidFrame(34, 220, kEnd)) << "frame " << f;

  // The stitched size line shows 3 × 220 = 660 rows, and the range is 660 − 220 = 440.
  EXPECT_EQ(rec.lines, (std::vector<std::string>{
                           "[滚动模式] 滚动速度: 8 像素/秒, FPS=30",
                           "  共渲染 3 页",
                           "[滚动模式] 调整页面宽度并纵向拼接...",
                           "[滚动模式] 拼接图尺寸: 34x660",
                           "[滚动模式] 视口高度: 220, 滚动范围: 440px",
                           "[滚动模式] 总时长约 58.0s, 总帧数 1740",
                           "[滚动模式] 开始管道编码（直接送长图切片，无逐帧整帧拷贝）...",
                           "[结尾] 通过管道追加结尾图片帧",
                       }));
  // Progress comes once per rendered page, then for every fifteenth scroll frame (0, 15, …, 1635),
  // then for each end frame, all against the total of 1740.
  std::vector<P> want = {{0, 3, "渲染PDF页面"}, {1, 3, "渲染PDF页面"}, {2, 3, "渲染PDF页面"}};
  for (uint64_t f = 0; f < 1650; f += 15) want.emplace_back(f, 1740, "生成滚动帧");
  for (uint64_t e = 0; e < 90; ++e) want.emplace_back(1650 + e, 1740, "生成结尾图片帧");
  EXPECT_EQ(rec.progress, want);
}

// Sizes, viewport, scroll range and frame counts for pages of differing sizes and settings.
TEST(ScrollTimeline, Arithmetic) {
  // Each case gives page sizes, speed, fps and end stay, and the four log lines expected. The
  // offsets read from the first pixels are listed only where the scroll is short.
  struct Case {
    const char* name;
    std::vector<std::pair<int, int>> pages;
    int64_t speed, fps;
    double endStay;
    bool end;
    std::string speedLine, sizeLine, viewLine, totalLine;
    std::vector<int64_t> offsets;  // of the scroll frames, when short enough to list
  } cases[] = {
      {"one page: a five-second still", {{20, 10}}, 80, 2, 3, true, "[滚动模式] 滚动速度: 80 像素/秒, FPS=2",
       "[滚动模式] 拼接图尺寸: 20x10", "[滚动模式] 视口高度: 10, 滚动范围: 0px",
       "[滚动模式] 总时长约 8.0s, 总帧数 16", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"range 1 at 80 px/s and 30 fps: one frame at the top", {{20, 2}, {20, 1}}, 80, 30, 3, false,
       "[滚动模式] 滚动速度: 80 像素/秒, FPS=30", "[滚动模式] 拼接图尺寸: 20x3", "[滚动模式] 视口高度: 2, 滚动范围: 1px",
       "[滚动模式] 总时长约 0.0s, 总帧数 1", {0}},
      {"speed 0 is 1 px/s", {{20, 4}, {20, 3}}, 0, 2, 3, false, "[滚动模式] 滚动速度: 1 像素/秒, FPS=2",
       "[滚动模式] 拼接图尺寸: 20x7", "[滚动模式] 视口高度: 4, 滚动范围: 3px", "[滚动模式] 总时长约 3.0s, 总帧数 6",
       {0, 1, 1, 2, 2, 3}},
      {"negative speed is 1 px/s", {{20, 4}, {20, 3}}, -5, 1, 3, false, "[滚动模式] 滚动速度: 1 像素/秒, FPS=1",
       "[滚动模式] 拼接图尺寸: 20x7", "[滚动模式] 视口高度: 4, 滚动范围: 3px", "[滚动模式] 总时长约 3.0s, 总帧数 3",
       {0, 2, 3}},
      {"narrow page stretched to the width, its strip twice as tall", {{34, 44}, {17, 20}}, 40, 10, 3, false,
       "[滚动模式] 滚动速度: 40 像素/秒, FPS=10", "[滚动模式] 拼接图尺寸: 34x84", "[滚动模式] 视口高度: 44, 滚动范围: 40px",
       "[滚动模式] 总时长约 1.0s, 总帧数 10", {0, 4, 9, 13, 18, 22, 27, 31, 36, 40}},
      {"odd first strip keeps its rows, the viewport loses one", {{34, 221}, {34, 20}}, 40, 2, 3, false,
       "[滚动模式] 滚动速度: 40 像素/秒, FPS=2", "[滚动模式] 拼接图尺寸: 34x241", "[滚动模式] 视口高度: 220, 滚动范围: 21px",
       "[滚动模式] 总时长约 0.5s, 总帧数 1", {0}},
      {"odd widest width: every page resampled to one less (70 * 34/35 = 68; 10 * 34/20 = 17 -> 16)", {{35, 70}, {20, 10}}, 10, 1, 3, false,
       "[滚动模式] 滚动速度: 10 像素/秒, FPS=1", "[滚动模式] 拼接图尺寸: 34x84", "[滚动模式] 视口高度: 68, 滚动范围: 16px",
       "[滚动模式] 总时长约 1.0s, 总帧数 1", {0}},
      {"strip heights to the nearest integer, halves away from zero, then even (72 * 34/35 = 69.9 -> 70; "
       "15 * 34/20 = 25.5 -> 26)", {{35, 72}, {20, 15}}, 10, 1, 3, false,
       "[滚动模式] 滚动速度: 10 像素/秒, FPS=1", "[滚动模式] 拼接图尺寸: 34x96", "[滚动模式] 视口高度: 70, 滚动范围: 26px",
       "[滚动模式] 总时长约 2.0s, 总帧数 2", {0, 26}},
      {"strip height: page height times (W / page width), in that order (57 * (26/12) = 123.4999... -> 123 -> 122)",
       {{26, 10}, {12, 57}}, 122, 1, 3, false, "[滚动模式] 滚动速度: 122 像素/秒, FPS=1", "[滚动模式] 拼接图尺寸: 26x132",
       "[滚动模式] 视口高度: 10, 滚动范围: 122px", "[滚动模式] 总时长约 1.0s, 总帧数 1", {0}},
      {"scroll frames: range / speed first, then times the rate (49 / 3 * 30 = 489.99... cut to 489)",
       {{20, 50}, {20, 49}}, 3, 30, 3, false, "[滚动模式] 滚动速度: 3 像素/秒, FPS=30", "[滚动模式] 拼接图尺寸: 20x99",
       "[滚动模式] 视口高度: 50, 滚动范围: 49px", "[滚动模式] 总时长约 16.3s, 总帧数 489", {}},
      {"end stay 0.02 s at 30 fps: 0.6 is cut to 0 and raised to 1", {{20, 10}}, 80, 30, 0.02, true,
       "[滚动模式] 滚动速度: 80 像素/秒, FPS=30", "[滚动模式] 拼接图尺寸: 20x10", "[滚动模式] 视口高度: 10, 滚动范围: 0px",
       "[滚动模式] 总时长约 5.0s, 总帧数 151", {}},
      {"end stay 2.5 s at 25 fps: 62.5 is cut to 62", {{20, 10}}, 80, 25, 2.5, true,
       "[滚动模式] 滚动速度: 80 像素/秒, FPS=25", "[滚动模式] 拼接图尺寸: 20x10", "[滚动模式] 视口高度: 10, 滚动范围: 0px",
       "[滚动模式] 总时长约 7.5s, 总帧数 187", {}},
  };
  for (const auto& c : cases) {
    TempDir dir;
    Recorder rec;
    std::vector<pageImage> pages;
    // Rows are counted across pages so that each page's marks continue from where the previous
    // page's marks end.
    int row = 0;
    for (auto [w, h] : c.pages) pages.push_back(markedPage(w, h, row)), row += h;
    std::optional<picture> end;
    if (c.end) end = solidPicture(4, 4, kEnd);
    auto v = buildScrollFrom(pagesOf(pages), params(c.speed, c.endStay), rec.ctx(testing::fakeEncoder(dir)),
                             dir.path(), end, c.fps);
    ASSERT_TRUE(v) << c.name << ": " << v.error().msg;
    ASSERT_GE(rec.lines.size(), 6u) << c.name;
    EXPECT_EQ(rec.lines[0], c.speedLine) << c.name;
    EXPECT_EQ(rec.lines[3], c.sizeLine) << c.name;
    EXPECT_EQ(rec.lines[4], c.viewLine) << c.name;
    EXPECT_EQ(rec.lines[5], c.totalLine) << c.name;
    // Cases without listed offsets are checked only by their log lines.
    if (c.offsets.empty()) continue;
    // The offset of a frame: the row mark of its first pixel (pages that keep their width).
    std::string args = testing::slurp(v->path + ".args");
    // The fake encoder leaves its arguments in a ".args" file next to the output, one argument per
    // line, so the line after "-s" holds the frame size as WxH.
    int W = 0, VH = 0;
    std::sscanf(args.substr(args.find("-s\n") + 3).c_str(), "%dx%d", &W, &VH);
    auto frames = framesOf(v->path, size_t(W) * VH * 3);
    ASSERT_GE(frames.size(), c.offsets.size()) << c.name;
    // A first page narrower or wider than W is resampled, which blends its marks, so its offsets
    // cannot be read back exactly.
    if (c.pages.front().first != W) continue;  // resampled pages carry no exact marks
    std::vector<int64_t> got;
    // In the "speed 0" case, a range of 3 at 1 px/s and 2 fps gives 6 frames whose offsets round
    // to 0, 1, 1, 2, 2, 3.
    for (size_t f = 0; f < c.offsets.size(); ++f) got.push_back(frames[f][0] + 256 * frames[f][1]);
    EXPECT_EQ(got, c.offsets) << c.name;
  }
}

TEST(ScrollTimeline, ProgressEveryFifteenthScrollFrameAndEveryEndFrame) {
  TempDir dir;
  Recorder rec;
  // Range 16 at 30 px/s and 30 fps: 16 scroll frames; end stay 0.07 s: 2 end frames.
  std::optional<picture> end = solidPicture(4, 4, kEnd);
  // 20 + 16 = 36 rows with a viewport of 20 give a range of 16. At 30 px/s and 30 fps that is 16
  // scroll frames, and 0.07 s × 30 = 2.1 is cut to 2 end frames, 18 in all.
  auto v = buildScrollFrom(pagesOf({markedPage(8, 20, 0), markedPage(8, 16, 20)}), params(30, 0.07),
                           rec.ctx(testing::fakeEncoder(dir)), dir.path(), end, 30);
  ASSERT_TRUE(v) << v.error().msg;
  // Scroll progress comes only at frames 0 and 15, and end progress at each of frames 16 and 17.
  EXPECT_EQ(rec.progress, (std::vector<P>{{0, 2, "渲染PDF页面"},
                                          {1, 2, "渲染PDF页面"},
                                          {0, 18, "生成滚动帧"},
                                          {15, 18, "生成滚动帧"},
                                          {16, 18, "生成结尾图片帧"},
                                          {17, 18, "生成结尾图片帧"}}));
}

// A stitched picture shorter than the viewport (one page one row tall): white rows fill the rest.
TEST(ScrollTimeline, PictureShorterThanTheViewportIsPaddedWithWhite) {
  TempDir dir;
  Recorder rec;
  // Here the viewport is 2 rows for a 1-row picture, so the range is 0; a range of 0 still plays
  // as a still of 5 s, which is 10 frames at 2 fps.
  auto v = buildScrollFrom(pagesOf({solidPage(6, 1, {10, 20, 30})}), params(80), rec.ctx(testing::fakeEncoder(dir)),
                           dir.path(), std::nullopt, 2);
  ASSERT_TRUE(v) << v.error().msg;
  EXPECT_EQ(rec.lines[3], "[滚动模式] 拼接图尺寸: 6x1");
  EXPECT_EQ(rec.lines[4], "[滚动模式] 视口高度: 2, 滚动范围: 0px");
  rgbBytes frame = solidFrame(6, 1, {10, 20, 30});
  // The padding row is pure white, with 255 in every byte.
  rgbBytes white(6 * 3, 255);
  frame.insert(frame.end(), white.begin(), white.end());
  // frameRuns groups equal consecutive frames, so a single run of 10 means every frame is the page
  // row above a white row.
  EXPECT_EQ(testing::frameRuns(v->path, 6 * 2 * 3), (std::vector<frameRun>{{frame, 10}}));
}

TEST(ScrollTimeline, CancelIsReadAfterRenderingBeforeStripsAndBeforeEachFrame) {
  // The factory gives each sub-case a fresh set of pages to move into its source.
  auto pages = [] { return std::vector<pageImage>{markedPage(8, 20, 0), markedPage(8, 20, 20)}; };
  {
    // After rendering (a cancel during rendering waits for it): no encoder yet.
    TempDir dir;
    Recorder rec;
    // Cancelling from afterRender leaves only the speed line in the log: the flag is read before
    // the page count is logged.
    auto v = buildScrollFrom(pagesOf(pages(), [&] { rec.cancel = true; }), params(10),
                             rec.ctx(testing::fakeEncoder(dir)), dir.path(), std::nullopt, 10);
    ASSERT_FALSE(v);
    EXPECT_EQ(v.error().msg, "已取消");
    EXPECT_EQ(rec.lines.size(), 1u);
  }
  {
    // Before the pages' strips.
    TempDir dir;
    Recorder rec;
    auto ctx = rec.ctx(testing::fakeEncoder(dir));
    // Raising the flag while the stitching notice is logged shows that the check comes after that
    // line and before any strip is built.
    ctx.log = [&](const std::string& l) {
      rec.lines.push_back(l);
      if (l == "[滚动模式] 调整页面宽度并纵向拼接...") rec.cancel = true;
    };
    auto v = buildScrollFrom(pagesOf(pages()), params(10), ctx, dir.path(), std::nullopt, 10);
    ASSERT_FALSE(v);
    EXPECT_EQ(v.error().msg, "已取消");
    EXPECT_EQ(rec.lines.back(), "[滚动模式] 调整页面宽度并纵向拼接...");
    // With no ".args" file, the fake encoder was never run.
    EXPECT_FALSE(isFile(dir / "video_no_audio.mp4.args")) << "no encoder is started";
  }
  struct Case {
    const char* name;
    std::string cancelAt;  // progress message after which the flag is set
  } cases[] = {{"before a scroll frame", "生成滚动帧"}, {"before an end frame", "生成结尾图片帧"}};
  for (const auto& c : cases) {
    TempDir dir;
    Recorder rec;
    auto ctx = rec.ctx(testing::fakeEncoder(dir));
    // Cancelling on the first progress message of a kind must stop the job before it reports
    // another frame.
    ctx.progress = [&](uint64_t cur, uint64_t total, const std::string& m) {
      rec.progress.emplace_back(cur, total, m);
      if (m == c.cancelAt) rec.cancel = true;
    };
    std::optional<picture> end = solidPicture(4, 4, kEnd);
    auto v = buildScrollFrom(pagesOf(pages()), params(10), ctx, dir.path(), end, 10);
    ASSERT_FALSE(v) << c.name;
    EXPECT_EQ(v.error().msg, "已取消") << c.name;
    EXPECT_EQ(std::get<2>(rec.progress.back()), c.cancelAt) << c.name << ": the next frame is not begun";
    // The last log line is still a tagged stage line such as the pipe-encoding or end-picture
    // notice, because a cancel adds no line of its own.
    EXPECT_TRUE(rec.lines.back().starts_with("[")) << c.name;
    EXPECT_EQ(rec.lines.back().find("已取消"), std::string::npos) << c.name << ": no log line";
  }
}

TEST(ScrollTimeline, Failures) {
  {
    TempDir dir;
    Recorder rec;
    // With no pages, the error comes after the page count of 0 has been logged.
    auto v = buildScrollFrom(pagesOf({}), params(10), rec.ctx(testing::fakeEncoder(dir)), dir.path(), std::nullopt, 10);
    ASSERT_FALSE(v);
    EXPECT_EQ(v.error().msg, "未能渲染出任何页面");
    EXPECT_EQ(rec.lines.back(), "  共渲染 0 页");
  }
  {
    TempDir dir;
    Recorder rec;
    // A failing page source's message is returned unchanged.
    pageListSource broken = [](const renderProgressFn&) -> Result<std::vector<pageImage>> {
      return fail("无法解析 PDF 文件: fitz: cannot open document");
    };
    auto v = buildScrollFrom(broken, params(10), rec.ctx(testing::fakeEncoder(dir)), dir.path(), std::nullopt, 10);
    ASSERT_FALSE(v);
    EXPECT_EQ(v.error().msg, "无法解析 PDF 文件: fitz: cannot open document");
  }
  {
    TempDir dir;
    Recorder rec;
    // An encoder path that does not exist fails at startup with the FFmpeg launch prefix.
    auto v = buildScrollFrom(pagesOf({markedPage(8, 20, 0)}), params(10), rec.ctx(dir / "missing"), dir.path(),
                             std::nullopt, 10);
    ASSERT_FALSE(v);
    EXPECT_TRUE(v.error().msg.starts_with("启动 FFmpeg 失败: ")) << v.error().msg;
  }
  {
    // The encoder stops reading: the write error is logged with the mode's tag and returned.
    TempDir dir;
    Recorder rec;
    // The fake encoder stops reading after one frame, and the 1024 × 1100 frames are large enough
    // that the next write fails.
    auto enc = testing::fakeEncoder(dir, {"--fake-fail-after", "1"});
    auto v = buildScrollFrom(pagesOf({solidPage(1024, 1100, {1, 2, 3})}), params(10), rec.ctx(enc), dir.path(),
                             std::nullopt, 10);
    ASSERT_FALSE(v);
    EXPECT_TRUE(v.error().msg.starts_with("写入视频帧失败: ")) << v.error().msg;
    EXPECT_EQ(rec.lines.back(), "[滚动模式] " + v.error().msg);
  }
  {
    TempDir dir;
    Recorder rec;
    // The encoder reads everything but exits with status 1. The result is the encode-failure
    // message, with each stderr line logged after a tagged failure line.
    auto enc = testing::fakeEncoder(dir, {"--fake-exit", "1", "--fake-stderr", "Conversion failed!\n"});
    auto v = buildScrollFrom(pagesOf({markedPage(8, 20, 0)}), params(10), rec.ctx(enc), dir.path(), std::nullopt, 10);
    ASSERT_FALSE(v);
    EXPECT_EQ(v.error().msg, "滚动视频编码失败");
    std::vector<std::string> tail(rec.lines.end() - 2, rec.lines.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"[滚动模式] FFmpeg 编码失败", "  [stderr] Conversion failed!"}));
  }
}

// An encoder that goes away while frames are written (full disk, killed, refused frames): the
// write error is logged and returned, the tail of the encoder's error log between the two.
TEST(ScrollTimeline, EncoderThatExitsMidwayLeavesItsReasonInTheLog) {
  // One 1100-row page has a range of 0, so it plays 50 still frames at 10 fps, and the 3 s end
  // picture adds 30. Failing after 52 frames therefore lands among the end frames.
  struct Case {
    const char* name;
    bool end;
    const char* readFrames;  // one page: 50 scroll frames at 10 fps
  } cases[] = {{"during the scroll", false, "1"}, {"during the end picture", true, "52"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    Recorder rec;
    auto enc = testing::fakeEncoder(dir, {"--fake-fail-after", c.readFrames, "--fake-stderr",
                                          "[libx264] malloc of size 3379200 failed\nConversion failed!\n"});
    std::optional<picture> end;
    if (c.end) end = solidPicture(4, 4, kEnd);
    auto v = buildScrollFrom(pagesOf({solidPage(1024, 1100, {1, 2, 3})}), params(10), rec.ctx(enc), dir.path(), end, 10);
    ASSERT_FALSE(v);
    EXPECT_EQ(v.error().msg, "写入视频帧失败: write |1: Broken pipe");
    ASSERT_GE(rec.lines.size(), 3u);
    std::vector<std::string> tail(rec.lines.end() - 3, rec.lines.end());
    // The tagged write error is logged first, then each line of the encoder's stderr prefixed with
    // "  [stderr] ".
    EXPECT_EQ(tail, (std::vector<std::string>{"[滚动模式] 写入视频帧失败: write |1: Broken pipe",
                                              "  [stderr] [libx264] malloc of size 3379200 failed",
                                              "  [stderr] Conversion failed!"}));
  }
}

TEST(ScrollTimeline, RealEncoderMakesTheVideo) {
  TempDir dir;
  Recorder rec;
  std::optional<picture> end = solidPicture(30, 30, kEnd);
  // The 32 × 24 page is stretched to 64 wide and 48 tall, giving 144 stitched rows and a viewport
  // of 48.
  auto v = buildScrollFrom(pagesOf({markedPage(64, 48, 0), markedPage(64, 48, 48), markedPage(32, 24, 96)}), params(96),
                           rec.ctx(), dir.path(), end, 24);
  // On failure, the encoder's error log in the work folder is printed with the message.
  ASSERT_TRUE(v) << v.error().msg << "\n" << testing::slurp(dir / "ffmpeg_err.log");
  // 144 rows, viewport 48, range 96 at 96 px/s: 24 scroll frames, then 72 end frames.
  auto info = testing::probeVideo(v->path);
  EXPECT_EQ(info.codec, "h264");
  EXPECT_EQ(info.width, 64);
  EXPECT_EQ(info.height, 48);
  // A range of 96 at 96 px/s is 1 s, or 24 frames at 24 fps, and the 3 s end picture adds 72, for
  // 96 frames or 4 s.
  EXPECT_EQ(info.frames, 96);
  EXPECT_EQ(info.rate, "24/1");
  EXPECT_DOUBLE_EQ(v->seconds, 4.0);
}

}  // namespace
}  // namespace plenko

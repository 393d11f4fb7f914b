// Both timelines on real PDFs through the page source, encoded by the real ffmpeg.
#include <gtest/gtest.h>

#include "engine/flip.h"
#include "engine/scroll.h"
#include "core/util.h"
#include "frames.h"
#include "harness.h"
#include "support/media.h"
#include "support/pdfmaker.h"

namespace plenko {
namespace {

using testing::pdfPageSpec;
using testing::Recorder;
using testing::TempDir;

GenParams request(const std::string& pdf, int64_t dpi) {
  GenParams p;
  p.PDFPath = pdf;
  p.OutputPath = "/unused.mp4";
  p.DPI = dpi;
  return p;
}

// Colour of the pixel at (x, y) of frame `f` in a raw RGB24 file of w-wide frames of `frameBytes`.
std::array<int, 3> pixel(const std::string& raw, size_t frameBytes, int w, size_t f, int x, int y) {
  std::string all = testing::slurp(raw);
  size_t at = f * frameBytes + (size_t(y) * w + x) * 3;
  if (at + 3 > all.size()) return {-1, -1, -1};
  return {uint8_t(all[at]), uint8_t(all[at + 1]), uint8_t(all[at + 2])};
}

TEST(TimelinesOnPDF, FlipStreamsThePagesInOrder) {
  TempDir dir;
  testing::writePDF(dir / "doc.pdf", {pdfPageSpec{612, 792, 255, 0, 0}, pdfPageSpec{612, 792, 0, 0, 255},
                                      pdfPageSpec{612, 792, 0, 255, 0}});
  GenParams p = request(dir / "doc.pdf", 20);  // 170 × 220 pixels
  p.StaySeconds = 1;
  p.PageCount = 2;  // the third page is not used
  p.Transition = "";
  Recorder rec;
  auto v = buildFlip(p, rec.ctx(testing::fakeEncoder(dir)), dir.path(), std::nullopt, 10);
  ASSERT_TRUE(v) << v.error().msg;
  EXPECT_EQ(rec.lines[3], "[翻页模式] 目标尺寸: 170x220");
  const size_t fb = 170 * 220 * 3;
  EXPECT_EQ(testing::slurp(v->path).size(), 20 * fb);
  EXPECT_EQ(pixel(v->path, fb, 170, 0, 100, 150), (std::array<int, 3>{255, 0, 0}));
  EXPECT_EQ(pixel(v->path, fb, 170, 19, 100, 150), (std::array<int, 3>{0, 0, 255}));
  using P = std::tuple<uint64_t, uint64_t, std::string>;
  EXPECT_EQ(rec.progress, (std::vector<P>{{0, 2, "渲染第 1 页"}, {1, 2, "渲染第 2 页"}}));
}

TEST(TimelinesOnPDF, ScrollStitchesPagesOfDifferentWidths) {
  TempDir dir;
  // At 36 DPI: 306 × 396 and 153 × 198 pixels; the narrow page becomes a 306 × 396 strip.
  testing::writePDF(dir / "doc.pdf", {pdfPageSpec{612, 792, 255, 0, 0}, pdfPageSpec{306, 396, 0, 0, 255}});
  GenParams p = request(dir / "doc.pdf", 36);
  p.Speed = 396;
  Recorder rec;
  auto v = buildScroll(p, rec.ctx(testing::fakeEncoder(dir)), dir.path(), std::nullopt, 5);
  ASSERT_TRUE(v) << v.error().msg;
  EXPECT_EQ(rec.lines[3], "[滚动模式] 拼接图尺寸: 306x792");
  EXPECT_EQ(rec.lines[4], "[滚动模式] 视口高度: 396, 滚动范围: 396px");
  const size_t fb = 306 * 396 * 3;
  EXPECT_EQ(testing::slurp(v->path).size(), 5 * fb);
  EXPECT_EQ(pixel(v->path, fb, 306, 0, 200, 300), (std::array<int, 3>{255, 0, 0}));
  EXPECT_EQ(pixel(v->path, fb, 306, 4, 200, 300), (std::array<int, 3>{0, 0, 255})) << "last frame: second page";
}

TEST(TimelinesOnPDF, PageSourceErrorsComeBackUnchangedWithoutAnEncoder) {
  TempDir dir;
  Recorder rec;
  auto flip = buildFlip(request(dir / "missing.pdf", 20), rec.ctx(testing::fakeEncoder(dir)), dir.path(),
                        std::nullopt, 10);
  ASSERT_FALSE(flip);
  EXPECT_EQ(flip.error().msg, "无法读取 PDF 文件: 文件不存在");
  auto scroll = buildScroll(request(dir / "missing.pdf", 20), rec.ctx(testing::fakeEncoder(dir)), dir.path(),
                            std::nullopt, 10);
  ASSERT_FALSE(scroll);
  EXPECT_EQ(scroll.error().msg, "无法读取 PDF 文件: 文件不存在");
  EXPECT_FALSE(isFile(dir / "video_no_audio.mp4.args"));
}

// Both modes end in an H.264 MP4 of the expected size, frame count and rate.
TEST(TimelinesOnPDF, RealEncoderOutput) {
  TempDir dir;
  testing::writePDF(dir / "doc.pdf", testing::samePages(3, 612, 792));
  struct Case {
    const char* name;
    bool scroll;
    int w, h;
    long frames;
    std::string rate;
    double seconds;
  } cases[] = {
      // 3 pages × 1 s at 25 fps with fade 0.2 s, end 1 s: 75 + 25 frames.
      {"flip", false, 170, 220, 100, "25/1", 4.0},
      // 660 rows, viewport 220, range 440 at 220 px/s and 12 fps: 24 frames, then 12 end frames.
      {"scroll", true, 170, 220, 36, "12/1", 3.0},
  };
  for (const auto& c : cases) {
    TempDir work;
    GenParams p = request(dir / "doc.pdf", 20);
    p.StaySeconds = 1;
    p.TransitionSeconds = 0.2;
    p.EndStaySeconds = 1;
    p.Speed = 220;
    std::optional<picture> end = testing::solidPicture(50, 40, {9, 9, 9});
    Recorder rec;
    const int64_t fps = c.scroll ? 12 : 25;
    auto v = c.scroll ? buildScroll(p, rec.ctx(), work.path(), end, fps) : buildFlip(p, rec.ctx(), work.path(), end, fps);
    ASSERT_TRUE(v) << c.name << ": " << v.error().msg;
    EXPECT_DOUBLE_EQ(v->seconds, c.seconds) << c.name;
    auto info = testing::probeVideo(v->path);
    EXPECT_EQ(info.codec, "h264") << c.name;
    EXPECT_EQ(info.width, c.w) << c.name;
    EXPECT_EQ(info.height, c.h) << c.name;
    EXPECT_EQ(info.frames, c.frames) << c.name;
    EXPECT_EQ(info.rate, c.rate) << c.name;
  }
}

}  // namespace
}  // namespace plenko

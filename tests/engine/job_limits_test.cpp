// Requests that cannot make a video on this machine are refused from the page sizes, before a
// page is rendered: frames beyond the encoder, and scroll jobs beyond the free memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/format.h"
#include "engine/job.h"
#include "engine/limits.h"
#include "harness.h"
#include "support/pdfmaker.h"
#include "support/tempdir.h"

namespace plenko {
namespace {

namespace fs = std::filesystem;
using testing::Recorder;
using testing::TempDir;

struct JobLimits : ::testing::Test {
  TempDir root;  // this test's own temp root
  TempDir work;
  GenParams p;

  void SetUp() override {
    p.PDFPath = work / "doc.pdf";
    p.OutputPath = work / "video.mp4";
    p.FPS = 10;
    p.StaySeconds = 1;
  }
  Result<void> run(const genContext& ctx) { return runJobIn(root.path(), p, ctx, generateInner); }
};

bool rendered(const Recorder& rec) {
  return !rec.progress.empty() || std::any_of(rec.lines.begin(), rec.lines.end(), [](const std::string& l) {
           return l.starts_with("[翻页模式]") || l.starts_with("[滚动模式]");
         });
}

TEST_F(JobLimits, FrameBeyondTheEncoderIsRefusedBeforeRendering) {
  struct Case {
    const char* name;
    std::string mode;
    std::vector<testing::pdfPageSpec> pages;
    int64_t dpi;
    std::string error;
  } cases[] = {
      {"page-flip, A4 at 3000 DPI", "", {{595.28f, 841.89f}}, 3000,
       "视频画面 24804x35078 超出编码器上限（宽、高均不能超过 16384 像素），请降低 DPI"},
      {"page-flip, a tall page at 1000 DPI", "", {{100, 1200}, {100, 100}}, 1000,
       "视频画面 1388x16666 超出编码器上限（宽、高均不能超过 16384 像素），请降低 DPI"},
      {"page-flip, only the first page fixes the frame", "", {{100, 100}, {100, 1200}}, 1000, ""},
      {"page-flip, both sides just over the limit", "", {{1180, 1180}}, 1000,
       "视频画面 16388x16388 超出编码器上限（宽、高均不能超过 16384 像素），请降低 DPI"},
      {"page-flip, too many pixels with both sides allowed", "", {{1179, 1178}}, 1000,
       "视频画面 16374x16362 超出编码器上限（(宽+128)×(高+128) 须小于 268435456），请降低 DPI"},
      // The widest page (1389) is odd: W = 1388 and the first page's strip is scaled to it.
      {"scroll, the viewport of a tall first page", "scroll", {{100, 1200}, {100, 100}}, 1000,
       "视频画面 1388x16654 超出编码器上限（宽、高均不能超过 16384 像素），请降低 DPI"},
      {"scroll, the widest page sets the frame's width", "scroll", {{100, 10}, {1200, 100}}, 1000,
       "视频画面 16666x1668 超出编码器上限（宽、高均不能超过 16384 像素），请降低 DPI"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::writePDF(p.PDFPath, c.pages);
    p.Mode = c.mode;
    p.DPI = c.dpi;
    p.PageCount = 2;
    Recorder rec;
    genContext ctx = rec.ctx();
    if (c.error.empty()) {
      // The second page is stretched to the first one's frame: allowed. Only the start is of
      // interest here, so the job is cancelled at its first page.
      ctx.progress = [&](uint64_t, uint64_t, const std::string&) { rec.cancel = true; };
      auto r = run(ctx);
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().msg, "已取消");
      continue;
    }
    auto r = run(ctx);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().msg, c.error);
    EXPECT_EQ(rec.lines.back(), "生成失败: " + c.error);
    EXPECT_FALSE(rendered(rec)) << "a page was rendered first";
    EXPECT_TRUE(fs::is_empty(root.path()));
  }
}

TEST_F(JobLimits, ScrollBeyondTheFreeMemoryIsRefusedBeforeRendering) {
  // 999 A4 pages at 200 DPI: 1654 × 2339 pixels each, about 21.6 GB with the stitched picture.
  testing::writePDF(p.PDFPath, testing::samePages(999, 595.28f, 841.89f));
  p.Mode = "scroll";
  p.DPI = 200;
  p.PageCount = 999;
  Recorder rec;
  genContext ctx = rec.ctx();
  int asked = 0;
  ctx.freeMemory = [&]() -> std::optional<uint64_t> { return ++asked, uint64_t{16} << 30; };
  auto r = run(ctx);
  ASSERT_FALSE(r);
  // Beside the pictures, their rendering, the program's own base and an encoder for 1654 × 2338
  // frames on this machine's processors: 22.0 GB on 8.
  const uint64_t need = uint64_t{999} * 1654 * 2339 * 3 + uint64_t{1654} * 2336661 * 3 +
                        pageRenderBytes({{1654, 2339}}) + kScrollBaseBytes +
                        encoderPeakBytes(1654, 2338, processorCount());
  const std::string want = strf(
      "滚动模式需要约 %.1f GB 内存（999 页，拼接长图 1654x2336661），超过当前可用内存 16.0 GB，请减少页数或降低 DPI",
      static_cast<double>(need) / (1024.0 * 1024 * 1024));
  EXPECT_EQ(r.error().msg, want);
  EXPECT_EQ(rec.lines.back(), "生成失败: " + want);
  EXPECT_EQ(asked, 1);
  EXPECT_FALSE(rendered(rec));
  EXPECT_TRUE(fs::is_empty(root.path()));
}

// Requests within the limits run as before: the same video and the same lines whether the free
// memory is just enough or not known at all.
TEST_F(JobLimits, ScrollWithinTheFreeMemoryRunsAsBefore) {
  testing::writePDF(p.PDFPath, {{612, 792}, {306, 396}});
  p.Mode = "scroll";
  p.DPI = 20;
  p.PageCount = 2;
  p.Speed = 200;
  // 170 × 220 and 85 × 110 pixels: both pages, the narrow one's 220-row strip, 440 stitched rows.
  // With the rendering of the larger page, the program's own base and the encoder for 170 × 220
  // frames on this machine's processors.
  const uint64_t peak = (170 * 220 + 85 * 110) * 3 + 170 * 220 * 3 + 170 * 440 * 3 + 170 * 220 * 8 +
                        kScrollBaseBytes + encoderPeakBytes(170, 220, processorCount());
  std::vector<std::string> before;
  for (std::optional<uint64_t> free : {std::optional<uint64_t>(), std::optional<uint64_t>(peak)}) {
    SCOPED_TRACE(free ? "just enough memory" : "free memory unknown");
    Recorder rec;
    genContext ctx = rec.ctx();
    ctx.freeMemory = [&] { return free; };
    auto r = run(ctx);
    ASSERT_TRUE(r) << r.error().msg;
    std::vector<std::string> lines;
    for (const auto& l : rec.lines) {
      if (!l.starts_with("[临时目录]") && !l.starts_with("[清理]") && !l.starts_with("视频生成完成")) lines.push_back(l);
    }
    if (before.empty()) {
      before = lines;
    } else {
      EXPECT_EQ(lines, before);
    }
  }
  Recorder rec;
  genContext ctx = rec.ctx();
  ctx.freeMemory = [&] { return std::optional<uint64_t>(peak - 1); };
  EXPECT_FALSE(run(ctx)) << "one byte less is refused";
}

// A document whose first page cannot be loaded gives no size: the rendering reports the page as
// it always did.
TEST_F(JobLimits, UnreadablePageFailsInTheRenderingAsBefore) {
  for (const std::string mode : {"", "scroll"}) {
    SCOPED_TRACE(mode.empty() ? "page-flip" : "scroll");
    testing::pdfOptions broken;
    broken.brokenPage = 0;
    testing::writePDF(p.PDFPath, testing::samePages(2), broken);
    p.Mode = mode;
    p.DPI = 20;
    Recorder rec;
    auto r = run(rec.ctx());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().msg, "渲染第 1 页失败: fitz: cannot load page");
  }
}

}  // namespace
}  // namespace plenko

/*
 * Turns rendered pages into a scrolling video. checkScrollPages works from page pixel sizes alone,
 * so buildScroll can refuse a job before rendering. buildScrollFrom then gets the pages from its
 * source, brings each to one even width and copies it into one tall RGB24 buffer. A window the
 * height of the first strip moves down that buffer, one encoder write per frame, and end-picture
 * frames follow. The cancel flag is read between pages and between frames, and every exit after
 * the encoder starts kills it.
 */
#include "engine/scroll.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "core/paths.h"
#include "engine/encoder.h"

namespace plenko {
namespace {

// The pages stacked at one width. RGB holds `rows` rows: the strips, and white rows below them
// when they are shorter than the viewport.
struct stitchedPicture {
  int W = 0;
  // Sum of the strips alone; the scroll range is measured from this, not from rows, so white
  // padding never adds scroll.
  int64_t stripsHeight = 0;
  // Equals stripsHeight until padTo raises it to the viewport height.
  int64_t rows = 0;
  rgbBytes RGB;
};

// The height of the strip of a page of w × h at width W.
int64_t stripHeight(int64_t w, int64_t h, int64_t W) {
  // A page already at width W keeps its height exactly, odd or not. Any other page is scaled by W
  // / w, rounded and made even: 1000 × 1501 at W = 1200 gives 1801.2, then 1801, then 1800.
  if (w == W) return h;
  double scaled = static_cast<double>(h) * (static_cast<double>(W) / static_cast<double>(w));
  return evenSide(roundCount(scaled));
}

// Stacks the pages (consuming them) at width W, each strip written straight into its place.
// The cancel flag is read before each page's strip.
Result<stitchedPicture> stitch(std::vector<pageImage>& pages, int W, const std::vector<int64_t>& heights,
                               const genContext& ctx) {
  stitchedPicture s;
  s.W = W;
  for (int64_t h : heights) s.stripsHeight += h;
  s.rows = s.stripsHeight;
  const size_t rowBytes = static_cast<size_t>(W) * 3;
  // Sized from the same heights that each strip is copied with, and stretchRGB is asked for
  // exactly heights[i] rows, so every memcpy stays inside the buffer.
  s.RGB.resize(static_cast<size_t>(s.stripsHeight) * rowBytes);
  size_t at = 0;
  for (size_t i = 0; i < pages.size(); ++i) {
    if (ctx.cancelled()) return fail("已取消");
    pageImage& page = pages[i];
    const size_t bytes = static_cast<size_t>(heights[i]) * rowBytes;
    // At the stitched width heights[i] equals page.H, so `bytes` is the page's whole RGB.
    if (page.W == W) {
      std::memcpy(s.RGB.data() + at, page.RGB.data(), bytes);
    } else {
      rgbBytes strip = stretchRGB(page.RGB, page.W, page.H, W, static_cast<int>(heights[i]));
      std::memcpy(s.RGB.data() + at, strip.data(), bytes);
    }
    at += bytes;
    // Dropping each page right away keeps the peak near the stitched picture plus one strip,
    // rather than every page twice.
    page.RGB = {};  // each page goes as soon as its strip is in place
  }
  return s;
}

// A picture shorter than the viewport has no frame to take: white rows below it make the rest.
void padTo(stitchedPicture& s, int64_t rows) {
  if (s.rows >= rows) return;
  // New bytes are 255, so the added rows are white: strips of 600 rows with VH 800 gain 200 white
  // rows.
  s.RGB.resize(static_cast<size_t>(rows) * static_cast<size_t>(s.W) * 3, 255);
  s.rows = rows;
}

}  // namespace

Result<void> checkScrollPages(const std::vector<pixelSize>& pages, std::optional<uint64_t> available,
                              int64_t processors) {
  if (pages.empty()) return {};
  int64_t widest = 0;
  for (const auto& pg : pages) widest = std::max(widest, pg.W);
  // Same widest-then-even rule and stripHeight as buildScrollFrom, so the check measures the frame
  // the job would build.
  const int64_t W = evenSide(widest);
  std::vector<int64_t> heights;
  int64_t rows = 0;
  for (const auto& pg : pages) {
    heights.push_back(stripHeight(pg.W, pg.H, W));
    rows += heights.back();
  }
  // A page at the widest width keeps an odd height, which is made even here: 1001 becomes 1000.
  const int64_t VH = evenSide(heights.front());
  if (auto ok = checkFrameSize(W, VH); !ok) return ok;
  // The scroll's own buffers, the largest page's rendering, the fixed base and the encoder for a W
  // × VH frame are added up, and checkScrollMemory weighs the total against `available`.
  const uint64_t need = scrollPeakBytes(pages, W, heights, VH) + pageRenderBytes(pages) + kScrollBaseBytes +
                        encoderPeakBytes(W, VH, processors);
  return checkScrollMemory(need, pages.size(), W, rows, available);
}

Result<baseVideo> buildScroll(const GenParams& p, const genContext& ctx, const std::string& tempDir,
                              const std::optional<picture>& endImage, int64_t fps) {
  // Refused from the page sizes before any page is rendered; a document that cannot be sized
  // here fails in the rendering with its own message.
  if (auto sizes = pagePixelSizes(p.PDFPath, p.DPI, p.PageCount, SIZE_MAX)) {
    // The context's free-memory callback, when set, takes the place of the system figure.
    auto ok = checkScrollPages(*sizes, ctx.freeMemory ? ctx.freeMemory() : memAvailable(), processorCount());
    if (!ok) return fail(ok.error());
  }
  auto source = [&](const renderProgressFn& progress) { return renderPages(p.PDFPath, p.DPI, p.PageCount, progress); };
  return buildScrollFrom(source, p, ctx, tempDir, endImage, fps);
}

Result<baseVideo> buildScrollFrom(const pageListSource& pages, const GenParams& p, const genContext& ctx,
                                  const std::string& tempDir, const std::optional<picture>& endImage, int64_t fps) {
  // Floored at 1 pixel per second, so range / speed never divides by zero or runs backwards.
  const double speed = std::max(static_cast<double>(p.Speed), 1.0);
  const double rate = static_cast<double>(fps);
  ctx.logf("[滚动模式] 滚动速度: %g 像素/秒, FPS=%d", speed, fps);

  auto rendered =
      pages([&](int i, int n) { ctx.report(static_cast<uint64_t>(i), static_cast<uint64_t>(n), "渲染PDF页面"); });
  if (!rendered) return fail(rendered.error());
  // Cancellation during rendering is only seen here, after the source has returned.
  if (ctx.cancelled()) return fail("已取消");
  std::vector<pageImage>& list = *rendered;
  ctx.logf("  共渲染 %d 页", list.size());
  if (list.empty()) return fail("未能渲染出任何页面");

  int widest = 0;
  for (const auto& pg : list) widest = std::max(widest, pg.W);
  const int W = static_cast<int>(evenSide(widest));
  ctx.logf("[滚动模式] 调整页面宽度并纵向拼接...");
  std::vector<int64_t> heights;
  for (const auto& pg : list) heights.push_back(stripHeight(pg.W, pg.H, W));
  auto stitched = stitch(list, W, heights, ctx);
  if (!stitched) return fail(stitched.error());
  stitchedPicture& pic = *stitched;
  ctx.logf("[滚动模式] 拼接图尺寸: %dx%d", W, pic.stripsHeight);

  const int64_t VH = evenSide(heights.front());
  // Zero when the stitched picture is no taller than the viewport; this is taken before padding.
  const int64_t range = std::max<int64_t>(pic.stripsHeight - VH, 0);
  padTo(pic, VH);
  ctx.logf("[滚动模式] 视口高度: %d, 滚动范围: %dpx", VH, range);

  const int64_t scrollFrames =
      std::max<int64_t>(range == 0 ? 5 * fps : cutCount(static_cast<double>(range) / speed * rate), 1);
  // An end picture always gets at least one frame, even with EndStaySeconds 0.
  const int64_t endFrames = endImage ? std::max<int64_t>(cutCount(rate * p.EndStaySeconds), 1) : 0;
  const int64_t total = scrollFrames + endFrames;
  // Taken from the frame count, so the reported length matches what is written.
  const double seconds = static_cast<double>(total) / rate;
  ctx.logf("[滚动模式] 总时长约 %.1fs, 总帧数 %d", seconds, total);

  rgbBytes endFrame;
  // Fitted once to W × VH and written again for every end frame.
  if (endImage) endFrame = fitPicture(*endImage, W, static_cast<int>(VH));

  const std::string video = joinPath(tempDir, "video_no_audio.mp4");
  const std::string errLog = joinPath(tempDir, "ffmpeg_err.log");
  auto enc = newRawWriter(ctx.ff.Ffmpeg, video, W, VH, fps, errLog, ctx.cancel);
  if (!enc) return fail(enc.error());
  ctx.logf("[滚动模式] 开始管道编码（直接送长图切片，无逐帧整帧拷贝）...");

  const size_t rowBytes = static_cast<size_t>(W) * 3;
  const size_t frameBytes = static_cast<size_t>(VH) * rowBytes;
  Result<void> written;
  for (int64_t f = 0; f < scrollFrames && written; ++f) {
    if (ctx.cancelled()) {
      enc->kill();
      return fail("已取消");
    }
    if (f % 15 == 0) ctx.report(static_cast<uint64_t>(f), static_cast<uint64_t>(total), "生成滚动帧");
    // t runs from 0 to 1 inclusive, so the first frame shows the top and the last shows offset ==
    // range, the bottom of the strips. Because rows ≥ VH, no slice passes the buffer's end. With
    // 900 frames and range 3000, frame 450 gives round(1501.67) = 1502.
    double t = scrollFrames > 1 ? static_cast<double>(f) / static_cast<double>(scrollFrames - 1) : 0.0;
    int64_t offset = roundCount(t * static_cast<double>(range));
    // The frame is a view into the stitched buffer, so no bytes are copied per frame.
    written = enc->write(FrameView(pic.RGB.data() + static_cast<size_t>(offset) * rowBytes, frameBytes));
  }
  if (written && endImage) {
    ctx.logf("[结尾] 通过管道追加结尾图片帧");
    for (int64_t e = 0; e < endFrames && written; ++e) {
      if (ctx.cancelled()) {
        enc->kill();
        return fail("已取消");
      }
      ctx.report(static_cast<uint64_t>(scrollFrames + e), static_cast<uint64_t>(total), "生成结尾图片帧");
      written = enc->write(endFrame);
    }
  }
  // A write that fails because the encoder was cancelled is reported as cancellation, not as an
  // encoder error.
  if (!written && enc->cancelled()) {
    enc->kill();
    return fail("已取消");
  }
  if (!written) {
    // The encoder went away: its reason is in its error log.
    ctx.logf("[滚动模式] %s", written.error().msg);
    enc->kill();
    dumpFFLog(ctx, errLog);
    return fail(written.error());
  }

  auto done = enc->finish();
  if (!done) {
    // Only an exit-status failure gets the log dump and the job's own message; other failures pass
    // through unchanged.
    if (done.error().kind != ErrorKind::ExitStatus) return fail(done.error());
    ctx.logf("[滚动模式] FFmpeg 编码失败");
    dumpFFLog(ctx, errLog);
    return fail("滚动视频编码失败");
  }
  return baseVideo{video, seconds};
}

}  // namespace plenko

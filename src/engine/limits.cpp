#include "engine/limits.h"

#include <sched.h>

#include <algorithm>
#include <charconv>

#include "core/fileio.h"
#include "core/util.h"

namespace plenko {

Result<void> checkFrameSize(int64_t w, int64_t h) {
  if (w > kMaxFrameSide || h > kMaxFrameSide) {
    return fail("视频画面 %dx%d 超出编码器上限（宽、高均不能超过 %d 像素），请降低 DPI", w, h, kMaxFrameSide);
  }
  if ((w + 128) * (h + 128) >= kMaxPaddedArea) {
    return fail("视频画面 %dx%d 超出编码器上限（(宽+128)×(高+128) 须小于 %d），请降低 DPI", w, h, kMaxPaddedArea);
  }
  return {};
}

uint64_t scrollPeakBytes(const std::vector<pixelSize>& pages, int64_t W, const std::vector<int64_t>& heights,
                         int64_t viewport) {
  uint64_t pageBytes = 0, strip = 0, rows = 0;
  for (size_t i = 0; i < pages.size(); ++i) {
    pageBytes += static_cast<uint64_t>(pages[i].W) * static_cast<uint64_t>(pages[i].H) * 3;
    const uint64_t h = i < heights.size() ? static_cast<uint64_t>(heights[i]) : 0;
    rows += h;
    if (pages[i].W != W) strip = std::max(strip, static_cast<uint64_t>(W) * h * 3);
  }
  rows = std::max(rows, static_cast<uint64_t>(std::max<int64_t>(viewport, 0)));
  return pageBytes + strip + static_cast<uint64_t>(W) * rows * 3;
}

// The figures below are fitted to the peaks of real scroll jobs in measuredruns.h, where each
// bench run (bench/engine/encoder_memory.sh) is written; the bench prints each run beside the
// model's figure.
//
// The program's share is the pictures, some 9 MiB of its own, and what the allocator keeps of the
// rendering: up to 1.5 RGBA pages, the model's 2 cover that. The model lies 11 to 16 % above
// these runs from 200 DPI on (31 % at 77 DPI, where the base is most of it; 44 % for the 300 DPI
// slides, whose job thread's heap kept less than the main thread's did: 166780 KiB there).
//
// The wide rows are a drawing of 1190 × 313 pt (about 3.8 : 1) of one page and of three: a
// transparency group over a shaded background with a soft-masked layer of lines, bars and labels.
// MuPDF draws such a page through pictures of the page's size beside its own (the group, the
// mask, the shading): some 18 bytes a pixel while one page is drawn, against the 8 of a plain
// page, and more of it stays in the heap when further pages follow. Counted as a plain page, the
// program's share fell short of these runs (51611 KiB for one page at 200 DPI, 195489 for three at
// 300). A page whose resources blend is marked layered when the pages are sized, and its
// rendering counts 16 bytes a pixel; the model then lies 13 to 46 % above the wide runs, the
// whole need 9 to 28 % above their sum. Layered pages whose RGBA reaches 32 MiB were not measured:
// they count the excess of the 20 bytes a pixel they hold while drawn over the page and its
// stitched rows.
uint64_t pageRenderBytes(const std::vector<pixelSize>& pages) {
  // glibc's malloc maps a block of its largest mapping threshold or more on its own, and unmaps
  // it when freed; below that a freed block may be kept in the heap it came from.
  constexpr uint64_t kMappedAlways = uint64_t{32} << 20;
  uint64_t most = 0;
  for (const auto& pg : pages) {
    const uint64_t pixels =
        static_cast<uint64_t>(std::max<int64_t>(pg.W, 0)) * static_cast<uint64_t>(std::max<int64_t>(pg.H, 0));
    const bool kept = pixels * 4 < kMappedAlways;
    const uint64_t perPixel = pg.layered ? (kept ? 16 : 14) : (kept ? 8 : 2);
    most = std::max(most, pixels * perPixel);
  }
  return most;
}

// The encoder's per-pixel share grows by about 9 bytes a processor over some 13 bytes; its fixed
// share is some 55 MiB plus 1 to 2 MiB a processor. The model rounds up: 60 MiB + 2 MiB a
// processor + w·h·(14 + 9·processors) bytes, and 6 % above ffmpeg alone on 90 frames of a busier
// picture at 1654×2338 on 8 processors (380776 KiB).
//
// Each libx264 thread keeps a buffer for the frame's bitstream of about 2.22 bytes a pixel (4 ×
// 0.95^18 × 1.4 for the encoder's crf 18), of which a few hundred KiB are written. libx264 asks
// for huge pages for any block of 1.75 MiB or more, and where the system grants them on request
// (transparent huge pages "madvise", the usual setting, or "always") the first write makes a whole
// 2 MiB page of it resident. So from 825,000 pixels a frame on (1.75 MiB of buffer) the peak
// steps up by some 2 MiB a thread: for ffmpeg alone on 8 processors (12 threads) 129588 KiB at
// 1260×654 against 151784 at 1260×656; with huge pages refused to it (PR_SET_THP_DISABLE) the
// step is gone (124204 KiB at 1260×640, 126152 at 1260×656). Where they are never granted the
// model's step is 3 MiB a processor to spare.
// The model adds 3 MiB a processor (1.5 threads) there: 7 to 9 % above the 16:9 deck (1260×708)
// and the long drawing (2314×614) on 1 to 8 processors, which lay up to 7 % above the model
// without it. It lies 7 to 25 % above all runs of measuredruns.h, most at the smallest frames on 8
// processors, where its fixed share weighs most. Beyond 8 processors the processor terms are
// extrapolated.
uint64_t encoderPeakBytes(int64_t w, int64_t h, int64_t processors) {
  constexpr uint64_t kHugeBitstreamPixels = 825000;
  const uint64_t pixels =
      static_cast<uint64_t>(std::max<int64_t>(w, 0)) * static_cast<uint64_t>(std::max<int64_t>(h, 0));
  const uint64_t procs = static_cast<uint64_t>(std::max<int64_t>(processors, 1));
  const uint64_t perProcessor = (uint64_t{2} << 20) + (pixels >= kHugeBitstreamPixels ? uint64_t{3} << 20 : 0);
  return (uint64_t{60} << 20) + procs * perProcessor + pixels * (14 + 9 * procs);
}

int64_t processorCount() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return std::max(CPU_COUNT(&set), 1);
}

Result<void> checkScrollMemory(uint64_t need, size_t pages, int64_t W, int64_t rows,
                               std::optional<uint64_t> available) {
  if (!available || need <= *available) return {};
  constexpr double kGB = 1024.0 * 1024.0 * 1024.0;
  return fail("滚动模式需要约 %.1f GB 内存（%d 页，拼接长图 %dx%d），超过当前可用内存 %.1f GB，请减少页数或降低 DPI",
              static_cast<double>(need) / kGB, pages, W, rows, static_cast<double>(*available) / kGB);
}

std::optional<uint64_t> parseMemAvailable(std::string_view meminfo) {
  constexpr std::string_view kKey = "MemAvailable:";
  for (size_t at = 0; at < meminfo.size();) {
    size_t nl = meminfo.find('\n', at);
    if (nl == std::string_view::npos) nl = meminfo.size();
    std::string_view line = meminfo.substr(at, nl - at);
    at = nl + 1;
    if (!line.starts_with(kKey)) continue;
    std::string_view rest = trimSpace(line.substr(kKey.size()));
    uint64_t kb = 0;
    auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), kb);
    if (ec != std::errc() || trimSpace(std::string_view(end, rest.data() + rest.size() - end)) != "kB") {
      return std::nullopt;
    }
    if (kb > UINT64_MAX / 1024) return std::nullopt;
    return kb * 1024;
  }
  return std::nullopt;
}

std::optional<uint64_t> memAvailable() {
  auto text = readFile("/proc/meminfo");
  if (!text) return std::nullopt;
  return parseMemAvailable(*text);
}

}  // namespace plenko

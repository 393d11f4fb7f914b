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

// Peak resident memory of real scroll jobs (bench/engine/encoder_memory.sh): three generated
// pages of text, bars and a photo, rendered on a job thread as the program does, and ffmpeg 5.1
// with libx264 0.164 and the encoder's arguments at 30 fps, about 120 frames, the job held by
// taskset to the processors shown. In KiB, each beside the model's figure (program: the
// pictures, pageRenderBytes and kScrollBaseBytes; encoder: encoderPeakBytes for the frame):
//
//   pages      dpi  frame      procs  program    model   encoder    model
//   4:3 slide   77  770×578     1     18828    23588     64004    73484
//   4:3 slide   77  770×578     4     18912    23588     79672    91363
//   4:3 slide   77  770×578     8     18780    23588     98436   115202
//   4:3 slide  200  2000×1500   1     76432    88459    116792   130870
//   4:3 slide  200  2000×1500   4     76408    88459    205636   216116
//   4:3 slide  200  2000×1500   8     76368    88459    312204   329777
//   4:3 slide  300  3000×2250   1    127700   183674    189504   215099
//   4:3 slide  300  3000×2250   4    127728   183674    367848   399221
//   4:3 slide  300  3000×2250   8    127512   183674    580864   644718
//   US letter   77  654×846     1     21472    27982     68644    75915
//   US letter   77  654×846     4     21408    27982     87624    96647
//   US letter   77  654×846     8     21280    27982    107772   124291
//   US letter  200  1700×2200   1     93000   107248    133272   147491
//   US letter  200  1700×2200   4     92792   107248    236576   252249
//   US letter  200  1700×2200   8     92780   107248    359524   391925
//   US letter  300  2550×3300   1    156804   176643    220468   252496
//   US letter  300  2550×3300   4    156968   176643    444324   480520
//   US letter  300  2550×3300   8    156628   176643    705968   784552
//   A4          77  636×900     1     21776    28524     69200    76344
//   A4          77  636×900     4     21584    28524     88264    97581
//   A4          77  636×900     8     21740    28524    112132   125896
//   A4         200  1654×2338   1     95772   110516    133644   150345
//   A4         200  1654×2338   4     95872   110516    246888   258452
//   A4         200  1654×2338   8     95904   110516    358044   402595
//   A4         300  2480×3506   1    187188   207674    226464   258783
//   A4         300  2480×3506   4    187284   207674    444880   494186
//   A4         300  2480×3506   8    187144   207674    703320   808058
//   wide ×1     77  1272×334    1     15880    22690     63568    73030
//   wide ×1     77  1272×334    4     15824    22690     78020    90376
//   wide ×1     77  1272×334    8     15764    22690     91064   113504
//   wide ×1    200  3306×870    1     56616    74081    116216   128090
//   wide ×1    200  3306×870    4     56432    74081    204092   210072
//   wide ×1    200  3306×870    8     56568    74081    305464   319381
//   wide ×1    300  4958×1304   1    116328   170246    183984   208703
//   wide ×1    300  4958×1304   4    116336   170246    346872   385317
//   wide ×1    300  4958×1304   8    116172   170246    541704   620802
//   wide ×3     77  1272×334    1     19316    27678     63488    73030
//   wide ×3     77  1272×334    4     19060    27678     78000    90376
//   wide ×3     77  1272×334    8     19180    27678     90768   113504
//   wide ×3    200  3306×870    1     84832   107787    116180   128090
//   wide ×3    200  3306×870    4     84840   107787    200460   210072
//   wide ×3    200  3306×870    8     84644   107787    307384   319381
//   wide ×3    300  4958×1304   1    217612   246047    183868   208703
//   wide ×3    300  4958×1304   4    217308   246047    345332   385317
//   wide ×3    300  4958×1304   8    217228   246047    539764   620802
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
// processor + w·h·(14 + 9·processors) bytes, 5 to 17 % above these runs, and 6 % above ffmpeg alone on 90 frames of a
// busier picture at 1654×2338 on 8 processors (380776 KiB). Beyond 8 processors the
// processor terms are extrapolated.
uint64_t encoderPeakBytes(int64_t w, int64_t h, int64_t processors) {
  const uint64_t pixels =
      static_cast<uint64_t>(std::max<int64_t>(w, 0)) * static_cast<uint64_t>(std::max<int64_t>(h, 0));
  const uint64_t procs = static_cast<uint64_t>(std::max<int64_t>(processors, 1));
  return (uint64_t{60} << 20) + procs * (uint64_t{2} << 20) + pixels * (14 + 9 * procs);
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

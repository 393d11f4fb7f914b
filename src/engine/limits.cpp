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

// Peak resident memory of ffmpeg 5.1 (libx264 0.164, the encoder's arguments at 30 fps, 120
// frames of a moving test picture; bench/engine/encoder_memory.sh), in KiB, with the processors it
// could use:
//
//   frame        1 proc   4 procs   8 procs
//   640×906       69136     88252    110788
//   1654×2338    132948    246420    358464
//   2480×3508    224264    444800    702120
//
// The per-pixel share grows by about 8 bytes a processor over some 12 bytes; the fixed share is
// some 57 MiB plus 1.4 MiB a processor. The model rounds up: 64 MiB + w·h·(16 + 8·processors)
// bytes. It lies 0 to 20 % above these runs (most on one processor, 0 to 6 % on 8), and 3.4 %
// below a run of 90 frames of a busier picture at 1654×2338 on 8 processors (380776 KiB).
// Beyond 8 processors the processor term is extrapolated.
uint64_t encoderPeakBytes(int64_t w, int64_t h, int64_t processors) {
  const uint64_t pixels =
      static_cast<uint64_t>(std::max<int64_t>(w, 0)) * static_cast<uint64_t>(std::max<int64_t>(h, 0));
  return (uint64_t{64} << 20) + pixels * (16 + 8 * static_cast<uint64_t>(std::max<int64_t>(processors, 1)));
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

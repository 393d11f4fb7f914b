#pragma once
// What a request may ask of this machine, worked out from the page sizes before the first page
// is rendered: the largest frame the encoder takes, and the memory a scroll job holds at once.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace plenko {

// libx264 refuses a frame side above this many pixels.
inline constexpr int64_t kMaxFrameSide = 16384;
// ffmpeg's raw-video reader refuses a frame whose (width + 128) × (height + 128) reaches this
// (its picture-size check allows at most 2^31 − 1 bytes of 8-byte pixels with 128 pixels of
// padding on each side). 16384 × 16128 is the largest frame of full width.
inline constexpr int64_t kMaxPaddedArea = int64_t{1} << 28;

// Whether the encoder takes frames of w × h (both at least 1).
// Errors: "视频画面 %dx%d 超出编码器上限（宽、高均不能超过 %d 像素），请降低 DPI",
// "视频画面 %dx%d 超出编码器上限（(宽+128)×(高+128) 须小于 %d），请降低 DPI".
Result<void> checkFrameSize(int64_t w, int64_t h);

// A page's pixel box at the job's DPI, and whether the page is drawn in layers: a transparency
// group, a soft mask or a blend mode makes the renderer draw into further pictures of the page's
// size beside its own.
struct pixelSize {
  int64_t W = 0;
  int64_t H = 0;
  bool layered = false;
};

// The bytes a scroll job holds at its peak, when the stitched picture has been made and no page
// has gone yet: every page (packed RGB), the largest strip that has to be resampled, and the
// stitched picture of width W and the given strip heights (at least `viewport` rows).
uint64_t scrollPeakBytes(const std::vector<pixelSize>& pages, int64_t W, const std::vector<int64_t>& heights,
                         int64_t viewport);

// What rendering the pages costs beside the pictures that scrollPeakBytes counts, for the page
// that costs most: the renderer's RGBA picture of a page and its RGBA copy, which are both held
// while that page is made and, below the allocator's largest mapped block (32 MiB), may stay in
// its heap after they are freed, so that they still count when the stitched picture is made.
// Larger ones go back to the system; then only their excess over the page and its share of the
// stitched picture (2 bytes a pixel) counts. A layered page holds up to four more RGBA pictures
// while it is drawn (20 bytes a pixel in all); below 32 MiB two more of them may stay in the heap
// (16 bytes a pixel), larger ones count by their excess (14). No pages: nothing.
uint64_t pageRenderBytes(const std::vector<pixelSize>& pages);

// The program's own memory during a scroll job beyond its pictures and their rendering (the
// process, the document and its font, the renderer's work, buffers): its measured peak less those.
inline constexpr uint64_t kScrollBaseBytes = uint64_t{12} << 20;

// The peak memory of the encoder (ffmpeg with encoderArgs) for frames of w × h when this program
// may run on `processors` processors: libx264 runs one and a half threads a processor, and each
// holds frames of its own and, from about 825,000 pixels a frame on, a whole huge page of its
// bitstream buffer.
uint64_t encoderPeakBytes(int64_t w, int64_t h, int64_t processors);
// The processors this program may run on, at least 1; the encoder it starts inherits them.
int64_t processorCount();

// Whether that peak fits in `available` bytes; none means the free memory is not known, and
// then nothing is refused.
// Error: "滚动模式需要约 %.1f GB 内存（%d 页，拼接长图 %dx%d），超过当前可用内存 %.1f GB，请减少页数或降低 DPI".
Result<void> checkScrollMemory(uint64_t need, size_t pages, int64_t W, int64_t rows, std::optional<uint64_t> available);

// The "MemAvailable:" line of /proc/meminfo text, in bytes; none when it is missing or unreadable.
std::optional<uint64_t> parseMemAvailable(std::string_view meminfo);
// The memory this system can give now without swapping (MemAvailable); none when unknown.
std::optional<uint64_t> memAvailable();

}  // namespace plenko

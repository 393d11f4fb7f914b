#pragma once
// The engine's one resampler: separable Catmull-Rom (Keys, a = -0.5, support 2). Along each axis
// the target pixel x is centred in the source at (x + 0.5) * s - 0.5 with s = source / target;
// when shrinking the kernel is widened to support 2s (its argument divided by s) so that every
// source pixel contributes; taps outside the picture are left out and the weights divided by
// their sum. Values are worked on as 16-bit premultiplied colour and clamped to the channel range.
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

// Coverage of the kernels' every comparison tells a fuzzer nothing (they are plain arithmetic over
// rows) and makes a large picture take minutes under it; the sanitizers still check them.
#if defined(__clang__)
#define PLENKO_KERNEL __attribute__((no_sanitize("coverage")))
#else
#define PLENKO_KERNEL
#endif

namespace plenko {

// A value read or written at any address as one access (a build that checks every access checks
// it once; a copy through memcpy would become a checked call there).
template <class V>
struct __attribute__((packed, may_alias)) unaligned {
  V v;
};
template <class V>
inline V loadUnaligned(const void* p) {
  return static_cast<const unaligned<V>*>(p)->v;
}
template <class V>
inline void storeUnaligned(void* p, V v) {
  static_cast<unaligned<V>*>(p)->v = v;
}

// The taps of every target position along one axis: source indexes first[x] .. first[x] +
// count[x] - 1 with the normalised weights w[offset[x] ..].
struct axisWeights {
  std::vector<int32_t> first;
  std::vector<int32_t> count;
  std::vector<uint32_t> offset;
  std::vector<float> w;
};
axisWeights catmullRomWeights(int srcN, int dstN);

// The same one target position at a time: the axis's scale and kernel width, and the taps of
// position x, written to `out` (room for `most` weights, with `tmp` as much room for the work).
struct tapPlan {
  int srcN;
  double scale, half, argScale;
  size_t most;  // taps of one position at most
};
tapPlan planTaps(int srcN, int dstN);
std::pair<int, int> tapsAt(const tapPlan& p, int x, double* tmp, float* out);  // first tap, count

// Where the result goes: `pixelBytes` 3 (R, G, B) or 4 (R, G, B, A; alpha 255 for an opaque
// source). Target sides must be at least 1.
struct resampleTarget {
  uint8_t* pix;
  size_t stride;
  int width;
  int height;
  int pixelBytes;
};

// An 8-bit source (stride in bytes) with `step` bytes per pixel (3 or 4), of which the first
// `channels` are resampled: 3 for opaque colour, 4 for premultiplied colour with alpha.
void resample8(const uint8_t* src, size_t stride, int w, int h, int step, int channels, const resampleTarget& dst);

// Straight (not premultiplied) RGBA sources, 8-bit or native-endian 16-bit (stride in bytes, rows
// at any address), premultiplied to 16 bits row by row as they are read.
void resampleStraight8(const uint8_t* src, size_t stride, int w, int h, const resampleTarget& dst);
void resampleStraight16(const uint8_t* src, size_t stride, int w, int h, const resampleTarget& dst);

// An 8-bit gray source (stride in bytes), each value read as opaque R = G = B.
void resampleGray(const uint8_t* src, size_t stride, int w, int h, const resampleTarget& dst);

}  // namespace plenko

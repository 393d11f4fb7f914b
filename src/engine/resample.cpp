#include "engine/resample.h"

#include <algorithm>
#include <cmath>

namespace plenko {

namespace {

double catmullRom(double t) {
  if (t < 1) return (1.5 * t - 2.5) * t * t + 1;
  if (t < 2) return ((-0.5 * t + 2.5) * t - 4) * t + 2;
  return 0;
}

using v4 = float __attribute__((vector_size(16)));
using v4i = int32_t __attribute__((vector_size(16)));

// 16-bit values, clamped to 0..65535 and rounded, to their upper bytes; all four lanes at once.
inline v4i toBytes(v4 v16) {
  const v4 lo = {0, 0, 0, 0}, hi = {65535, 65535, 65535, 65535};
  v16 = v16 > lo ? v16 : lo;  // also turns NaN into 0
  v16 = v16 < hi ? v16 : hi;
  return __builtin_convertvector(v16 + 0.5f, v4i) >> 8;
}

inline v4 load4(const float* p) {
  v4 v;
  __builtin_memcpy(&v, p, sizeof v);
  return v;
}

// Vertical pass into one row of floats (all `step` values of each source pixel), then the
// horizontal pass from that row into the target row. The vertical pass walks whole rows, so it
// vectorises; the horizontal pass adds one four-lane vector per tap (a pixel's values plus, for
// 3-byte pixels, one value of its neighbour, which is ignored). Only one row of intermediate
// values exists at a time.
template <class T, int Step, int C, int D>
void resampleImpl(const T* src, size_t stride, int w, int h, float unit, const resampleTarget& dst) {
  const axisWeights wx = catmullRomWeights(w, dst.width);
  const axisWeights wy = catmullRomWeights(h, dst.height);
  const bool sameWidth = w == dst.width;  // each target pixel is its source pixel
  const size_t n = static_cast<size_t>(w) * Step;
  std::vector<float> rowBuf(n + 4, 0.0f);  // room for the four-lane read of the last pixel
  float* __restrict row = rowBuf.data();
  for (int y = 0; y < dst.height; ++y) {
    const float* ky = wy.w.data() + wy.offset[y];
    for (int t = 0; t < wy.count[y]; ++t) {
      const T* __restrict s = src + static_cast<size_t>(wy.first[y] + t) * stride;
      const float k = ky[t] * unit;
      if (t == 0) {
        for (size_t i = 0; i < n; ++i) row[i] = k * static_cast<float>(s[i]);
      } else {
        for (size_t i = 0; i < n; ++i) row[i] += k * static_cast<float>(s[i]);
      }
    }
    uint8_t* __restrict o = dst.pix + static_cast<size_t>(y) * dst.stride;
    for (int x = 0; x < dst.width; ++x, o += D) {
      v4 acc;
      if (sameWidth) {
        acc = load4(row + static_cast<size_t>(x) * Step);
      } else {
        const float* kx = wx.w.data() + wx.offset[x];
        const float* p = row + static_cast<size_t>(wx.first[x]) * Step;
        acc = v4{0, 0, 0, 0};
        for (int t = 0, cnt = wx.count[x]; t < cnt; ++t, p += Step) acc += load4(p) * kx[t];
      }
      if constexpr (C == 4) {
        const v4 alpha = {acc[3], acc[3], acc[3], acc[3]};
        acc = acc < alpha ? acc : alpha;  // premultiplied: colour never above alpha
      }
      const v4i b = toBytes(acc);
      for (int c = 0; c < std::min(C, D); ++c) o[c] = static_cast<uint8_t>(b[c]);
      if constexpr (D == 4 && C == 3) o[3] = 255;
    }
  }
}

}  // namespace

axisWeights catmullRomWeights(int srcN, int dstN) {
  axisWeights a;
  if (srcN <= 0 || dstN <= 0) return a;
  a.first.resize(dstN);
  a.count.resize(dstN);
  a.offset.resize(dstN);
  const double scale = static_cast<double>(srcN) / dstN;
  double half = 2, argScale = 1;
  if (scale > 1) {
    half *= scale;
    argScale = 1 / scale;
  }
  a.w.reserve(static_cast<size_t>(dstN) * static_cast<size_t>(std::ceil(2 * half) + 1));
  std::vector<double> tmp;
  for (int x = 0; x < dstN; ++x) {
    const double centre = (x + 0.5) * scale - 0.5;
    const int lo = std::max(0, static_cast<int>(std::floor(centre - half)));
    const int hi = std::min(srcN, static_cast<int>(std::ceil(centre + half)));
    tmp.clear();
    int first = -1;
    double total = 0;
    for (int i = lo; i < hi; ++i) {
      const double wt = catmullRom(std::abs((centre - i) * argScale));
      if (first < 0) {
        if (wt == 0) continue;
        first = i;
      }
      tmp.push_back(wt);
      total += wt;
    }
    // Trailing zero weights (the kernel's roots at whole distances) cost work but change nothing.
    while (!tmp.empty() && tmp.back() == 0) tmp.pop_back();
    if (tmp.empty() || total == 0) {  // cannot happen with this kernel; keep the nearest pixel
      tmp.assign(1, 1.0);
      total = 1;
      first = std::clamp(static_cast<int>(std::lround(centre)), 0, srcN - 1);
    }
    a.first[x] = first;
    a.count[x] = static_cast<int32_t>(tmp.size());
    a.offset[x] = static_cast<uint32_t>(a.w.size());
    for (double wt : tmp) a.w.push_back(static_cast<float>(wt / total));
  }
  return a;
}

void resample8(const uint8_t* src, size_t stride, int w, int h, int step, int channels, const resampleTarget& dst) {
  if (w <= 0 || h <= 0 || dst.width <= 0 || dst.height <= 0) return;
  constexpr float unit = 257;  // 8-bit value to 16-bit
  const bool rgbOut = dst.pixelBytes == 3;
  if (step == 3) {
    if (rgbOut) return resampleImpl<uint8_t, 3, 3, 3>(src, stride, w, h, unit, dst);
    return resampleImpl<uint8_t, 3, 3, 4>(src, stride, w, h, unit, dst);
  }
  if (channels == 3) {
    if (rgbOut) return resampleImpl<uint8_t, 4, 3, 3>(src, stride, w, h, unit, dst);
    return resampleImpl<uint8_t, 4, 3, 4>(src, stride, w, h, unit, dst);
  }
  if (rgbOut) return resampleImpl<uint8_t, 4, 4, 3>(src, stride, w, h, unit, dst);
  return resampleImpl<uint8_t, 4, 4, 4>(src, stride, w, h, unit, dst);
}

void resample16(const uint16_t* src, size_t stride, int w, int h, const resampleTarget& dst) {
  if (w <= 0 || h <= 0 || dst.width <= 0 || dst.height <= 0) return;
  if (dst.pixelBytes == 3) return resampleImpl<uint16_t, 4, 4, 3>(src, stride, w, h, 1, dst);
  return resampleImpl<uint16_t, 4, 4, 4>(src, stride, w, h, 1, dst);
}

}  // namespace plenko

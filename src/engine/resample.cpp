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
// values exists at a time. `rows(y)` gives source row y as Step values a pixel.
template <int Step, int C, int D, class Rows>
void resampleImpl(Rows&& rows, int w, int h, float unit, const resampleTarget& dst) {
  const axisWeights wx = catmullRomWeights(w, dst.width);
  const axisWeights wy = catmullRomWeights(h, dst.height);
  const bool sameWidth = w == dst.width;  // each target pixel is its source pixel
  const size_t n = static_cast<size_t>(w) * Step;
  std::vector<float> rowBuf(n + 4, 0.0f);  // room for the four-lane read of the last pixel
  float* __restrict row = rowBuf.data();
  for (int y = 0; y < dst.height; ++y) {
    const float* ky = wy.w.data() + wy.offset[y];
    for (int t = 0; t < wy.count[y]; ++t) {
      const auto* __restrict s = rows(wy.first[y] + t);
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

// Rows read where they are.
template <class T>
struct storedRows {
  const T* src;
  size_t stride;
  const T* operator()(int y) const { return src + static_cast<size_t>(y) * stride; }
};

// Rows of straight colour premultiplied into one row of 16-bit values as each is read, so that no
// premultiplied copy of the whole picture is made. A row is worked out again for each target row
// it serves: that costs less than the taps that read it.
template <void (*Pixel)(const uint8_t* row, int x, uint16_t* out)>
struct premultipliedRows {
  const uint8_t* src;
  size_t stride;
  int w;
  std::vector<uint16_t> row = std::vector<uint16_t>(static_cast<size_t>(w) * 4);
  const uint16_t* operator()(int y) {
    const uint8_t* s = src + static_cast<size_t>(y) * stride;
    uint16_t* o = row.data();
    for (int x = 0; x < w; ++x, o += 4) Pixel(s, x, o);
    return row.data();
  }
};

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
  const storedRows<uint8_t> rows{src, stride};
  if (step == 3) {
    if (rgbOut) return resampleImpl<3, 3, 3>(rows, w, h, unit, dst);
    return resampleImpl<3, 3, 4>(rows, w, h, unit, dst);
  }
  if (channels == 3) {
    if (rgbOut) return resampleImpl<4, 3, 3>(rows, w, h, unit, dst);
    return resampleImpl<4, 3, 4>(rows, w, h, unit, dst);
  }
  if (rgbOut) return resampleImpl<4, 4, 3>(rows, w, h, unit, dst);
  return resampleImpl<4, 4, 4>(rows, w, h, unit, dst);
}

namespace {

// Pixel x of a straight 8-bit or 16-bit RGBA row as 16-bit premultiplied R, G, B, A.
void premultiply8(const uint8_t* row, int x, uint16_t* o) {
  const uint8_t* s = row + 4 * static_cast<size_t>(x);
  const uint32_t a = s[3];
  for (int c = 0; c < 3; ++c) o[c] = static_cast<uint16_t>(s[c] * 257u * a / 255u);
  o[3] = static_cast<uint16_t>(a * 257u);
}
void premultiply16(const uint8_t* row, int x, uint16_t* o) {
  const uint8_t* s = row + 8 * static_cast<size_t>(x);
  const uint32_t a = sample16(s, 3);
  for (int c = 0; c < 3; ++c) o[c] = static_cast<uint16_t>(sample16(s, c) * a / 0xffffu);
  o[3] = static_cast<uint16_t>(a);
}

// A premultiplied 16-bit RGBA source, as 16-bit values (unit 1).
template <class Rows>
void resamplePremultiplied16(Rows&& rows, int w, int h, const resampleTarget& dst) {
  if (w <= 0 || h <= 0 || dst.width <= 0 || dst.height <= 0) return;
  if (dst.pixelBytes == 3) return resampleImpl<4, 4, 3>(rows, w, h, 1, dst);
  return resampleImpl<4, 4, 4>(rows, w, h, 1, dst);
}

}  // namespace

void resample16(const uint16_t* src, size_t stride, int w, int h, const resampleTarget& dst) {
  resamplePremultiplied16(storedRows<uint16_t>{src, stride}, w, h, dst);
}

void resampleStraight8(const uint8_t* src, size_t stride, int w, int h, const resampleTarget& dst) {
  resamplePremultiplied16(premultipliedRows<premultiply8>{src, stride, w}, w, h, dst);
}

void resampleStraight16(const uint8_t* src, size_t stride, int w, int h, const resampleTarget& dst) {
  resamplePremultiplied16(premultipliedRows<premultiply16>{src, stride, w}, w, h, dst);
}

void resampleGray(const uint8_t* src, size_t stride, int w, int h, const resampleTarget& dst) {
  if (w <= 0 || h <= 0 || dst.width <= 0 || dst.height <= 0) return;
  // Each row widened to R, G, B as it is read.
  std::vector<uint8_t> rgb(static_cast<size_t>(w) * 3);
  auto rows = [&](int y) {
    const uint8_t* s = src + static_cast<size_t>(y) * stride;
    uint8_t* o = rgb.data();
    for (int x = 0; x < w; ++x, o += 3) o[0] = o[1] = o[2] = s[x];
    return static_cast<const uint8_t*>(rgb.data());
  };
  if (dst.pixelBytes == 3) return resampleImpl<3, 3, 3>(rows, w, h, 257, dst);
  resampleImpl<3, 3, 4>(rows, w, h, 257, dst);
}

}  // namespace plenko

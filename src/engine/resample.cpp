#include "engine/resample.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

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

// One tap of the vertical pass: row = k × source row, or row += k × source row. Four values a
// step, written out so that a build whose every memory access is checked checks one vector
// rather than four values.
template <class T>
struct lanes4;
template <>
struct lanes4<uint8_t> {
  using type = uint8_t __attribute__((vector_size(4)));
};
template <>
struct lanes4<uint16_t> {
  using type = uint16_t __attribute__((vector_size(8)));
};

template <class T>
PLENKO_KERNEL void addTap(float* __restrict row, const T* __restrict s, size_t n, float k, bool first) {
  using in4 = typename lanes4<T>::type;
  size_t i = 0;
  if (first) {
    for (; i + 4 <= n; i += 4) {
      in4 in;
      __builtin_memcpy(&in, s + i, sizeof in);
      const v4 v = __builtin_convertvector(in, v4) * k;
      __builtin_memcpy(row + i, &v, sizeof v);
    }
    for (; i < n; ++i) row[i] = k * static_cast<float>(s[i]);
  } else {
    for (; i + 4 <= n; i += 4) {
      in4 in;
      __builtin_memcpy(&in, s + i, sizeof in);
      v4 r = load4(row + i);
      r += __builtin_convertvector(in, v4) * k;
      __builtin_memcpy(row + i, &r, sizeof r);
    }
    for (; i < n; ++i) row[i] += k * static_cast<float>(s[i]);
  }
}

// The horizontal pass of target row y from its row of floats.
template <int Step, int C, int D>
PLENKO_KERNEL void emit(const axisWeights& wx, bool sameWidth, const resampleTarget& dst, int y,
                        const float* __restrict row) {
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

// Vertical pass into a row of floats (all `step` values of each source pixel), then the
// horizontal pass from that row into the target row. The vertical pass walks whole rows, so it
// vectorises; the horizontal pass adds one four-lane vector per tap (a pixel's values plus, for
// 3-byte pixels, one value of its neighbour, which is ignored). `rows(y)` gives source row y as
// Step values a pixel. Each target row adds its taps in source order, the first one set rather
// than added, whichever order the rows are read in, so every order gives the same bits.
template <int Step, int C, int D, class Rows>
PLENKO_KERNEL void resampleImpl(Rows&& rows, int w, int h, float unit, const resampleTarget& dst) {
  const axisWeights wx = catmullRomWeights(w, dst.width);
  const axisWeights wy = catmullRomWeights(h, dst.height);
  const bool sameWidth = w == dst.width;  // each target pixel is its source pixel
  const size_t n = static_cast<size_t>(w) * Step;
  const size_t rowFloats = n + 4;  // room for the four-lane read of the last pixel
  if (h <= dst.height) {
    // Growing (or keeping) the height: target by target, one row of floats.
    std::vector<float> row(rowFloats, 0.0f);
    for (int y = 0; y < dst.height; ++y) {
      const float* ky = wy.w.data() + wy.offset[y];
      for (int t = 0; t < wy.count[y]; ++t) addTap(row.data(), rows(wy.first[y] + t), n, ky[t] * unit, t == 0);
      emit<Step, C, D>(wx, sameWidth, dst, y, row.data());
    }
    return;
  }
  // Shrinking the height: source row by source row, each read once and added to every target row
  // it serves. Those are a run whose ends only move down, never more than a few at once.
  auto lastTap = [&](int y) { return wy.first[y] + wy.count[y] - 1; };
  int most = 1;
  for (int y = 0, z = 0; y < dst.height; ++y) {
    z = std::max(z, y);
    while (z + 1 < dst.height && wy.first[z + 1] <= lastTap(y)) ++z;
    most = std::max(most, z - y + 1);
  }
  std::vector<float> open(static_cast<size_t>(most) * rowFloats, 0.0f);
  auto accOf = [&](int y) { return open.data() + static_cast<size_t>(y % most) * rowFloats; };
  int done = 0, started = 0;
  for (int r = 0; r < h && done < dst.height; ++r) {
    while (started < dst.height && wy.first[started] <= r) ++started;
    const auto* s = done < started ? rows(r) : nullptr;
    for (int y = done; y < started; ++y) {
      if (r <= lastTap(y)) addTap(accOf(y), s, n, wy.w[wy.offset[y] + (r - wy.first[y])] * unit, r == wy.first[y]);
    }
    for (; done < started && lastTap(done) <= r; ++done) emit<Step, C, D>(wx, sameWidth, dst, done, accOf(done));
  }
}

// Rows read where they are.
template <class T>
struct storedRows {
  const T* src;
  size_t stride;
  const T* operator()(int y) const { return src + static_cast<size_t>(y) * stride; }
};

// Rows converted as they are read (straight colour premultiplied, gray widened), so that no
// converted copy of the whole picture is made. A growing stretch reads each source row for several
// target rows in turn: the last few conversions are kept for it.
template <class T, int Values, void (*Convert)(const uint8_t* row, int w, T* out)>
struct convertedRows {
  static constexpr int kKept = 8;  // more than the taps of a target row when growing
  const uint8_t* src;
  size_t stride;
  int w;
  std::vector<T> kept = std::vector<T>(static_cast<size_t>(w) * Values * kKept);
  std::array<int, kKept> which = [] {
    std::array<int, kKept> a;
    a.fill(-1);
    return a;
  }();
  PLENKO_KERNEL const T* operator()(int y) {
    const int slot = y % kKept;
    T* out = kept.data() + static_cast<size_t>(slot) * w * Values;
    if (which[slot] != y) {
      Convert(src + static_cast<size_t>(y) * stride, w, out);
      which[slot] = y;
    }
    return out;
  }
};

}  // namespace

PLENKO_KERNEL axisWeights catmullRomWeights(int srcN, int dstN) {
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
  // Written by index rather than appended: a stretch of a very long side has millions of taps.
  const size_t most = static_cast<size_t>(std::ceil(2 * half)) + 2;  // taps of one position at most
  std::vector<double> tmp(most);
  a.w.resize(static_cast<size_t>(dstN) * most);
  size_t used = 0;
  for (int x = 0; x < dstN; ++x) {
    const double centre = (x + 0.5) * scale - 0.5;
    const int lo = std::max(0, static_cast<int>(std::floor(centre - half)));
    const int hi = std::min(srcN, static_cast<int>(std::ceil(centre + half)));
    size_t n = 0;
    int first = -1;
    double total = 0;
    for (int i = lo; i < hi; ++i) {
      const double wt = catmullRom(std::abs((centre - i) * argScale));
      if (first < 0) {
        if (wt == 0) continue;
        first = i;
      }
      tmp[n++] = wt;
      total += wt;
    }
    // Trailing zero weights (the kernel's roots at whole distances) cost work but change nothing.
    while (n > 0 && tmp[n - 1] == 0) --n;
    if (n == 0 || total == 0) {  // cannot happen with this kernel; keep the nearest pixel
      tmp[0] = 1.0;
      n = 1;
      total = 1;
      first = std::clamp(static_cast<int>(std::lround(centre)), 0, srcN - 1);
    }
    a.first[x] = first;
    a.count[x] = static_cast<int32_t>(n);
    a.offset[x] = static_cast<uint32_t>(used);
    for (size_t t = 0; t < n; ++t) a.w[used++] = static_cast<float>(tmp[t] / total);
  }
  a.w.resize(used);
  return a;
}

PLENKO_KERNEL void resample8(const uint8_t* src, size_t stride, int w, int h, int step, int channels,
                             const resampleTarget& dst) {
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

// A straight 8-bit or 16-bit RGBA row as 16-bit premultiplied R, G, B, A; a gray row as R, G, B.
// Each pixel is read and written whole, so that a build that checks every memory access checks
// it once.
PLENKO_KERNEL void premultiplyRow8(const uint8_t* s, int w, uint16_t* o) {
  for (int x = 0; x < w; ++x, s += 4, o += 4) {
    uint8_t in[4];
    std::memcpy(in, s, sizeof in);
    const uint32_t a = in[3];
    const uint16_t out[4] = {static_cast<uint16_t>(in[0] * 257u * a / 255u),
                             static_cast<uint16_t>(in[1] * 257u * a / 255u),
                             static_cast<uint16_t>(in[2] * 257u * a / 255u), static_cast<uint16_t>(a * 257u)};
    std::memcpy(o, out, sizeof out);
  }
}
PLENKO_KERNEL void premultiplyRow16(const uint8_t* s, int w, uint16_t* o) {
  for (int x = 0; x < w; ++x, s += 8, o += 4) {
    uint16_t in[4];
    std::memcpy(in, s, sizeof in);
    const uint32_t a = in[3];
    const uint16_t out[4] = {static_cast<uint16_t>(in[0] * a / 0xffffu), static_cast<uint16_t>(in[1] * a / 0xffffu),
                             static_cast<uint16_t>(in[2] * a / 0xffffu), static_cast<uint16_t>(a)};
    std::memcpy(o, out, sizeof out);
  }
}
PLENKO_KERNEL void widenGrayRow(const uint8_t* s, int w, uint8_t* o) {
  for (int x = 0; x < w; ++x, o += 3) o[0] = o[1] = o[2] = s[x];
}

// A premultiplied 16-bit RGBA source, as 16-bit values (unit 1).
template <class Rows>
void resamplePremultiplied16(Rows&& rows, int w, int h, const resampleTarget& dst) {
  if (w <= 0 || h <= 0 || dst.width <= 0 || dst.height <= 0) return;
  if (dst.pixelBytes == 3) return resampleImpl<4, 4, 3>(rows, w, h, 1, dst);
  return resampleImpl<4, 4, 4>(rows, w, h, 1, dst);
}

}  // namespace

PLENKO_KERNEL void resample16(const uint16_t* src, size_t stride, int w, int h, const resampleTarget& dst) {
  resamplePremultiplied16(storedRows<uint16_t>{src, stride}, w, h, dst);
}

PLENKO_KERNEL void resampleStraight8(const uint8_t* src, size_t stride, int w, int h, const resampleTarget& dst) {
  resamplePremultiplied16(convertedRows<uint16_t, 4, premultiplyRow8>{src, stride, w}, w, h, dst);
}

PLENKO_KERNEL void resampleStraight16(const uint8_t* src, size_t stride, int w, int h, const resampleTarget& dst) {
  resamplePremultiplied16(convertedRows<uint16_t, 4, premultiplyRow16>{src, stride, w}, w, h, dst);
}

PLENKO_KERNEL void resampleGray(const uint8_t* src, size_t stride, int w, int h, const resampleTarget& dst) {
  if (w <= 0 || h <= 0 || dst.width <= 0 || dst.height <= 0) return;
  convertedRows<uint8_t, 3, widenGrayRow> rows{src, stride, w};
  if (dst.pixelBytes == 3) return resampleImpl<3, 3, 3>(rows, w, h, 257, dst);
  resampleImpl<3, 3, 4>(rows, w, h, 257, dst);
}

}  // namespace plenko

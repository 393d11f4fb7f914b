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

// One tap of the vertical pass: row = k × source row, or row += k × source row, four values a step.
// Four values of a kind.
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
      storeUnaligned(row + i, __builtin_convertvector(loadUnaligned<in4>(s + i), v4) * k);
    }
    for (; i < n; ++i) row[i] = k * static_cast<float>(s[i]);
  } else {
    for (; i + 4 <= n; i += 4) {
      storeUnaligned(row + i, loadUnaligned<v4>(row + i) + __builtin_convertvector(loadUnaligned<in4>(s + i), v4) * k);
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
  const bool sameWidth = w == dst.width;  // each target pixel is its source pixel
  const size_t n = static_cast<size_t>(w) * Step;
  const size_t rowFloats = n + 4;  // room for the four-lane read of the last pixel
  if (h <= dst.height) {
    // Growing (or keeping) the height: target by target, one row of floats.
    const axisWeights wy = catmullRomWeights(h, dst.height);
    std::vector<float> row(rowFloats, 0.0f);
    for (int y = 0; y < dst.height; ++y) {
      const float* ky = wy.w.data() + wy.offset[y];
      for (int t = 0; t < wy.count[y]; ++t) addTap(row.data(), rows(wy.first[y] + t), n, ky[t] * unit, t == 0);
      emit<Step, C, D>(wx, sameWidth, dst, y, row.data());
    }
    return;
  }
  // Shrinking the height: source row by source row, each read once and added to every target row
  // it serves. Those are a run whose ends only move down, never more than a few at once; each
  // target row's taps are worked out as it comes (a long side has millions of them), the next
  // one's before it opens.
  const tapPlan plan = planTaps(h, dst.height);
  const int ring = static_cast<int>(std::ceil((2 * plan.half + 2) / plan.scale)) + 2;
  std::vector<double> tmp(plan.most);
  std::vector<float> weights(static_cast<size_t>(ring) * plan.most);
  std::vector<std::pair<int, int>> taps(ring);  // first source row and count of each slot
  std::vector<float> open(static_cast<size_t>(ring) * rowFloats, 0.0f);
  auto slot = [&](int y) { return static_cast<size_t>(y % ring); };
  auto prepare = [&](int y) { taps[slot(y)] = tapsAt(plan, y, tmp.data(), weights.data() + slot(y) * plan.most); };
  auto lastTap = [&](int y) { return taps[slot(y)].first + taps[slot(y)].second - 1; };
  auto accOf = [&](int y) { return open.data() + slot(y) * rowFloats; };
  int done = 0, started = 0;
  prepare(0);
  for (int r = 0; r < h && done < dst.height; ++r) {
    while (started < dst.height && taps[slot(started)].first <= r) {
      if (++started < dst.height) prepare(started);
    }
    const auto* s = done < started ? rows(r) : nullptr;
    for (int y = done; y < started; ++y) {
      const auto [first, count] = taps[slot(y)];
      if (r < first + count) addTap(accOf(y), s, n, weights[slot(y) * plan.most + (r - first)] * unit, r == first);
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

tapPlan planTaps(int srcN, int dstN) {
  tapPlan p{srcN, static_cast<double>(srcN) / dstN, 2, 1, 0};
  if (p.scale > 1) {
    p.half *= p.scale;
    p.argScale = 1 / p.scale;
  }
  p.most = static_cast<size_t>(std::ceil(2 * p.half)) + 2;
  return p;
}

PLENKO_KERNEL std::pair<int, int> tapsAt(const tapPlan& p, int x, double* tmp, float* out) {
  const double centre = (x + 0.5) * p.scale - 0.5;
  const int lo = std::max(0, static_cast<int>(std::floor(centre - p.half)));
  const int hi = std::min(p.srcN, static_cast<int>(std::ceil(centre + p.half)));
  size_t n = 0;
  int first = -1;
  double total = 0;
  for (int i = lo; i < hi; ++i) {
    const double wt = catmullRom(std::abs((centre - i) * p.argScale));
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
    first = std::clamp(static_cast<int>(std::lround(centre)), 0, p.srcN - 1);
  }
  for (size_t t = 0; t < n; ++t) out[t] = static_cast<float>(tmp[t] / total);
  return {first, static_cast<int>(n)};
}

PLENKO_KERNEL axisWeights catmullRomWeights(int srcN, int dstN) {
  axisWeights a;
  if (srcN <= 0 || dstN <= 0) return a;
  a.first.resize(dstN);
  a.count.resize(dstN);
  a.offset.resize(dstN);
  const tapPlan plan = planTaps(srcN, dstN);
  std::vector<double> tmp(plan.most);
  a.w.resize(static_cast<size_t>(dstN) * plan.most);
  size_t used = 0;
  for (int x = 0; x < dstN; ++x) {
    const auto [first, count] = tapsAt(plan, x, tmp.data(), a.w.data() + used);
    a.first[x] = first;
    a.count[x] = count;
    a.offset[x] = static_cast<uint32_t>(used);
    used += static_cast<size_t>(count);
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
// Each pixel is read and written whole; clear and opaque pixels, the most common, need no division.
PLENKO_KERNEL void premultiplyRow8(const uint8_t* s, int w, uint16_t* o) {
  using in4 = lanes4<uint8_t>::type;
  using out4 = lanes4<uint16_t>::type;
  for (int x = 0; x < w; ++x, s += 4, o += 4) {
    const in4 in = loadUnaligned<in4>(s);
    const uint32_t a = in[3];
    out4 out = {0, 0, 0, 0};
    if (a == 255) {
      out = __builtin_convertvector(in, out4) * static_cast<uint16_t>(257);
    } else if (a != 0) {
      out = out4{static_cast<uint16_t>(in[0] * 257u * a / 255u), static_cast<uint16_t>(in[1] * 257u * a / 255u),
                 static_cast<uint16_t>(in[2] * 257u * a / 255u), static_cast<uint16_t>(a * 257u)};
    }
    storeUnaligned(o, out);
  }
}
PLENKO_KERNEL void premultiplyRow16(const uint8_t* s, int w, uint16_t* o) {
  using px4 = lanes4<uint16_t>::type;
  for (int x = 0; x < w; ++x, s += 8, o += 4) {
    px4 px = loadUnaligned<px4>(s);
    const uint32_t a = px[3];
    if (a != 0xffff) {
      for (int c = 0; c < 3; ++c) px[c] = static_cast<uint16_t>(px[c] * a / 0xffffu);
    }
    storeUnaligned(o, px);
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

#include "engine/transition.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace plenko {

namespace {

enum class effect { fade, slideUp, slideLeft, slideRight, wipeLeft, none };

effect effectOf(std::string_view name) {
  if (name == "fade") return effect::fade;
  if (name == "slideup") return effect::slideUp;
  if (name == "slideleft") return effect::slideLeft;
  if (name == "slideright") return effect::slideRight;
  if (name == "wipeleft") return effect::wipeLeft;
  return effect::none;
}

// t × n to the nearest whole number, halves away from zero, within 0..n.
size_t offsetOf(double t, int n) {
  const double v = std::round(t * n);  // std::round takes halves away from zero
  return static_cast<size_t>(std::clamp(v, 0.0, static_cast<double>(n)));
}

// out = (a × (256 − α) + b × α) >> 8 for every byte. Both products fit in 16 bits (255 × 256), so
// the loop runs on 16-bit lanes and vectorises.
void fadeBytes(uint8_t* __restrict out, const uint8_t* __restrict a, const uint8_t* __restrict b, size_t n,
               unsigned alpha) {
  const uint16_t wa = static_cast<uint16_t>(256 - alpha), wb = static_cast<uint16_t>(alpha);
  for (size_t i = 0; i < n; ++i) {
    out[i] = static_cast<uint8_t>(static_cast<uint16_t>(a[i] * wa + b[i] * wb) >> 8);
  }
}

}  // namespace

bool isTransitionName(std::string_view name) { return effectOf(name) != effect::none; }

void makeTransitionInto(rgbBytes& out, std::span<const uint8_t> from, std::span<const uint8_t> to, int W, int H,
                        double t, std::string_view name) {
  const int w = std::max(W, 0), h = std::max(H, 0);
  const size_t rowBytes = static_cast<size_t>(w) * 3;
  const size_t total = rowBytes * h;
  out.resize(total);
  if (total == 0) return;
  // Frames shorter than W × H × 3 never come from the timelines; read only what is there.
  if (from.size() < total || to.size() < total) {
    std::fill(out.begin(), out.end(), 0);
    std::memcpy(out.data(), to.data(), std::min(to.size(), total));
    return;
  }
  if (!(t > 0)) t = 0;  // NaN counts as 0 too
  if (t > 1) t = 1;
  const uint8_t* a = from.data();
  const uint8_t* b = to.data();
  uint8_t* o = out.data();

  switch (effectOf(name)) {
    case effect::fade:
      fadeBytes(o, a, b, total, static_cast<unsigned>(t * 256));  // cut toward zero: 0..256
      return;
    case effect::slideUp: {
      const size_t off = offsetOf(t, h);
      std::memcpy(o, a + off * rowBytes, (h - off) * rowBytes);
      std::memcpy(o + (h - off) * rowBytes, b, off * rowBytes);
      return;
    }
    case effect::slideLeft: {
      const size_t off = offsetOf(t, w) * 3;
      for (int y = 0; y < h; ++y, o += rowBytes, a += rowBytes, b += rowBytes) {
        std::memcpy(o, a + off, rowBytes - off);
        std::memcpy(o + rowBytes - off, b, off);
      }
      return;
    }
    case effect::slideRight: {
      const size_t off = offsetOf(t, w) * 3;
      for (int y = 0; y < h; ++y, o += rowBytes, a += rowBytes, b += rowBytes) {
        std::memcpy(o, b + rowBytes - off, off);
        std::memcpy(o + off, a, rowBytes - off);
      }
      return;
    }
    case effect::wipeLeft: {
      const size_t x = offsetOf(t, w) * 3;
      for (int y = 0; y < h; ++y, o += rowBytes, a += rowBytes, b += rowBytes) {
        std::memcpy(o, b, x);
        std::memcpy(o + x, a + x, rowBytes - x);
      }
      return;
    }
    case effect::none: std::memcpy(o, b, total); return;
  }
}

rgbBytes makeTransition(std::span<const uint8_t> from, std::span<const uint8_t> to, int W, int H, double t,
                        std::string_view name) {
  rgbBytes out;
  makeTransitionInto(out, from, to, W, H, t, name);
  return out;
}

}  // namespace plenko

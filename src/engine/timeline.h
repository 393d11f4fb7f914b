#pragma once
// What the two timelines share: the base video they answer and their frame arithmetic.
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "engine/frame.h"

namespace plenko {

// The base video of a job (no sound) and its length in seconds.
struct baseVideo {
  std::string path;
  double seconds = 0;
};

// A count taken to the nearest integer, halves away from zero (2.5 gives 3). Values beyond the
// 64-bit range stop at its end.
inline int64_t roundCount(double v) {
  double r = std::round(v);
  if (!(r > -9.2e18)) return r != r ? 0 : std::numeric_limits<int64_t>::min();
  if (r >= 9.2e18) return std::numeric_limits<int64_t>::max();
  return static_cast<int64_t>(r);
}

// A count cut toward zero, with the same range guard.
inline int64_t cutCount(double v) { return roundCount(std::trunc(v)); }

// A frame side made even: 2 or less becomes 2, an odd side loses one pixel.
inline int64_t evenSide(int64_t v) { return v <= 2 ? 2 : v - (v & 1); }

// The picture as packed RGB24 of exactly w × h: its own bytes when it already has that size,
// else stretched.
inline rgbBytes fitPicture(const picture& pic, int w, int h) {
  if (pic.width == w && pic.height == h) return fitRGB(pic, toRGBBytes(pic).RGB, w, h);
  return fitRGB(pic, {}, w, h);
}

}  // namespace plenko

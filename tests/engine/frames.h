#pragma once
// Made-up pictures for the timeline tests, and the stand-in encoder's output read back as frames.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/frame.h"
#include "support/tempdir.h"

namespace plenko::testing {

struct rgb {
  uint8_t r, g, b;
};

// An opaque RGBA picture of one colour.
inline picture solidPicture(int w, int h, rgb c) {
  picture p = newPicture(w, h, pixelKind::RGBA);
  for (size_t i = 0; i + 3 < p.pix.size(); i += 4) {
    p.pix[i] = c.r, p.pix[i + 1] = c.g, p.pix[i + 2] = c.b, p.pix[i + 3] = 255;
  }
  return p;
}

inline rgbBytes solidFrame(int w, int h, rgb c) {
  rgbBytes f(size_t(w) * h * 3);
  for (size_t i = 0; i < f.size(); i += 3) f[i] = c.r, f[i + 1] = c.g, f[i + 2] = c.b;
  return f;
}

// The fade of two solid frames at t, byte by byte: (a × (256 − α) + b × α) >> 8, α = ⌊t × 256⌋.
inline rgbBytes fadeFrame(int w, int h, rgb a, rgb b, double t) {
  int alpha = static_cast<int>(t * 256);
  auto mix = [&](uint8_t x, uint8_t y) { return uint8_t((x * (256 - alpha) + y * alpha) >> 8); };
  return solidFrame(w, h, {mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b)});
}

// A run of equal frames.
struct frameRun {
  rgbBytes frame;
  long count;
  bool operator==(const frameRun&) const = default;
};

// Short text of a frame for failure messages: its colour when uniform, else its first pixel.
inline std::string describe(const rgbBytes& f) {
  if (f.size() < 3) return "frame of " + std::to_string(f.size()) + " bytes";
  bool uniform = true;
  for (size_t i = 3; i < f.size() && uniform; ++i) uniform = f[i] == f[i % 3];
  std::string c = std::to_string(f[0]) + "," + std::to_string(f[1]) + "," + std::to_string(f[2]);
  return uniform ? "rgb(" + c + ")" : "mixed frame starting rgb(" + c + ")";
}
inline void PrintTo(const frameRun& r, std::ostream* os) { *os << r.count << " x " << describe(r.frame); }

// The file as frames of `frameBytes`, equal neighbours merged into runs.
inline std::vector<frameRun> frameRuns(const std::string& file, size_t frameBytes) {
  std::string all = slurp(file);
  std::vector<frameRun> runs;
  for (size_t at = 0; at + frameBytes <= all.size(); at += frameBytes) {
    rgbBytes f(all.begin() + long(at), all.begin() + long(at + frameBytes));
    if (!runs.empty() && runs.back().frame == f) {
      ++runs.back().count;
    } else {
      runs.push_back({std::move(f), 1});
    }
  }
  if (all.size() % frameBytes != 0) runs.push_back({rgbBytes(all.size() % frameBytes, 0), -1});
  return runs;
}

// Appends a run, merging it with an equal last one.
inline void addRun(std::vector<frameRun>& runs, rgbBytes f, long count) {
  if (count <= 0) return;
  if (!runs.empty() && runs.back().frame == f) {
    runs.back().count += count;
  } else {
    runs.push_back({std::move(f), count});
  }
}

}  // namespace plenko::testing

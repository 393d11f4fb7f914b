// Prints the memory limit, in MB, under which scripts/fuzz.sh runs a fuzz target (its name is the
// argument). Most targets stay far below libFuzzer's usual limit. A picture, though, may declare
// as many pixels as the decoder's cap lets through from a file of a few bytes, and its decoding
// then takes memory in proportion: below that, normal fuzzing stops at the first large picture.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "engine/imagedecode.h"

namespace {

constexpr int64_t kMiB = int64_t{1} << 20;
constexpr int64_t kUsualMb = 2560;
// The picture target's peak per pixel: the most is a 16-bit PNG's 8-byte pixels beside the
// target's own 3-byte copy of them (a GIF holds 9 while it is decoded, a lossless WebP 8), with
// room for the sanitizers' shadow of it all.
constexpr int64_t kPictureBytesPerPixel = 16;
// The program, the sanitizers' own books and libFuzzer.
constexpr int64_t kPictureBaseMb = 1024;

}  // namespace

int main(int argc, char** argv) {
  const bool picture = argc > 1 && std::strcmp(argv[1], "picture") == 0;
  const int64_t mb = picture ? plenko::kMaxPicturePixels * kPictureBytesPerPixel / kMiB + kPictureBaseMb : kUsualMb;
  std::printf("%lld\n", static_cast<long long>(mb));
  return 0;
}

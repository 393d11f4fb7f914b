#pragma once
// Peak resident memory of real scroll jobs (bench/engine/encoder_memory.sh), which the scroll
// memory check's figures (limits.h) are fitted to and tested against: generated documents rendered
// on a job thread as the program does, and ffmpeg 5.1 with libx264 0.164 and the encoder's
// arguments at 30 fps, about 120 frames, the job held by taskset to the processors shown. A new
// bench run is written here once.
#include <cstdint>

namespace plenko {

struct measuredRun {
  const char* kind;  // the document
  int64_t dpi;
  int64_t pageW, pageH;    // each page, in pixels
  int64_t frameW, frameH;  // the encoder's
  int64_t processors;
  uint64_t programKiB;  // this program's peak
  uint64_t encoderKiB;  // ffmpeg's
  int64_t pages;
  bool layered;  // the pages are drawn in layers
};

// The documents: three pages of text, bars and a photo (4:3 slides, US letter, A4); a drawing of
// 1190 × 313 pt (about 3.8 : 1) of one page and of three, a transparency group over a shaded
// background with a soft-masked layer of lines, bars and labels; a deck of ten 16:9 slides
// (16 × 9 cm) of text, bars and a photo; and a single very wide page (2314 × 614 pt, about
// 32 × 8.5 in) of that drawing.
// clang-format off
inline constexpr measuredRun kMeasuredRuns[] = {
  // kind        dpi  page        frame       procs program encoder pages layered
  {"4:3 slide",   77,  770,  578,  770,  578, 1,  18828,  64004, 3, false},
  {"4:3 slide",   77,  770,  578,  770,  578, 4,  18912,  79672, 3, false},
  {"4:3 slide",   77,  770,  578,  770,  578, 8,  18780,  98436, 3, false},
  {"4:3 slide",  200, 2000, 1500, 2000, 1500, 1,  76432, 116792, 3, false},
  {"4:3 slide",  200, 2000, 1500, 2000, 1500, 4,  76408, 205636, 3, false},
  {"4:3 slide",  200, 2000, 1500, 2000, 1500, 8,  76368, 312204, 3, false},
  {"4:3 slide",  300, 3000, 2250, 3000, 2250, 1, 127700, 189504, 3, false},
  {"4:3 slide",  300, 3000, 2250, 3000, 2250, 4, 127728, 367848, 3, false},
  {"4:3 slide",  300, 3000, 2250, 3000, 2250, 8, 127512, 580864, 3, false},
  {"US letter",   77,  655,  847,  654,  846, 1,  21472,  68644, 3, false},
  {"US letter",   77,  655,  847,  654,  846, 4,  21408,  87624, 3, false},
  {"US letter",   77,  655,  847,  654,  846, 8,  21280, 107772, 3, false},
  {"US letter",  200, 1700, 2200, 1700, 2200, 1,  93000, 133272, 3, false},
  {"US letter",  200, 1700, 2200, 1700, 2200, 4,  92792, 236576, 3, false},
  {"US letter",  200, 1700, 2200, 1700, 2200, 8,  92780, 359524, 3, false},
  {"US letter",  300, 2550, 3300, 2550, 3300, 1, 156804, 220468, 3, false},
  {"US letter",  300, 2550, 3300, 2550, 3300, 4, 156968, 444324, 3, false},
  {"US letter",  300, 2550, 3300, 2550, 3300, 8, 156628, 705968, 3, false},
  {"A4",          77,  637,  901,  636,  900, 1,  21776,  69200, 3, false},
  {"A4",          77,  637,  901,  636,  900, 4,  21584,  88264, 3, false},
  {"A4",          77,  637,  901,  636,  900, 8,  21740, 112132, 3, false},
  {"A4",         200, 1654, 2339, 1654, 2338, 1,  95772, 133644, 3, false},
  {"A4",         200, 1654, 2339, 1654, 2338, 4,  95872, 246888, 3, false},
  {"A4",         200, 1654, 2339, 1654, 2338, 8,  95904, 358044, 3, false},
  {"A4",         300, 2481, 3508, 2480, 3506, 1, 187188, 226464, 3, false},
  {"A4",         300, 2481, 3508, 2480, 3506, 4, 187284, 444880, 3, false},
  {"A4",         300, 2481, 3508, 2480, 3506, 8, 187144, 703320, 3, false},
  {"wide ×1",     77, 1273,  335, 1272,  334, 1,  15880,  63568, 1, true},
  {"wide ×1",     77, 1273,  335, 1272,  334, 4,  15824,  78020, 1, true},
  {"wide ×1",     77, 1273,  335, 1272,  334, 8,  15764,  91064, 1, true},
  {"wide ×1",    200, 3306,  870, 3306,  870, 1,  56616, 116216, 1, true},
  {"wide ×1",    200, 3306,  870, 3306,  870, 4,  56432, 204092, 1, true},
  {"wide ×1",    200, 3306,  870, 3306,  870, 8,  56568, 305464, 1, true},
  {"wide ×1",    300, 4959, 1305, 4958, 1304, 1, 116328, 183984, 1, true},
  {"wide ×1",    300, 4959, 1305, 4958, 1304, 4, 116336, 346872, 1, true},
  {"wide ×1",    300, 4959, 1305, 4958, 1304, 8, 116172, 541704, 1, true},
  {"wide ×3",     77, 1273,  335, 1272,  334, 1,  19316,  63488, 3, true},
  {"wide ×3",     77, 1273,  335, 1272,  334, 4,  19060,  78000, 3, true},
  {"wide ×3",     77, 1273,  335, 1272,  334, 8,  19180,  90768, 3, true},
  {"wide ×3",    200, 3306,  870, 3306,  870, 1,  84832, 116180, 3, true},
  {"wide ×3",    200, 3306,  870, 3306,  870, 4,  84840, 200460, 3, true},
  {"wide ×3",    200, 3306,  870, 3306,  870, 8,  84644, 307384, 3, true},
  {"wide ×3",    300, 4959, 1305, 4958, 1304, 1, 217612, 183868, 3, true},
  {"wide ×3",    300, 4959, 1305, 4958, 1304, 4, 217308, 345332, 3, true},
  {"wide ×3",    300, 4959, 1305, 4958, 1304, 8, 217228, 539764, 3, true},
  {"16:9 deck",  200, 1260,  709, 1260,  708, 1,  66312,  79344, 10, false},
  {"16:9 deck",  200, 1260,  709, 1260,  708, 4,  66192, 117756, 10, false},
  {"16:9 deck",  200, 1260,  709, 1260,  708, 8,  66384, 164196, 10, false},
  {"long",        72, 2314,  614, 2314,  614, 1,  32556,  90420, 1, true},
  {"long",        72, 2314,  614, 2314,  614, 4,  32344, 141944, 1, true},
  {"long",        72, 2314,  614, 2314,  614, 8,  32504, 203244, 1, true},
};
// clang-format on

}  // namespace plenko

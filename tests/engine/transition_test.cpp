// Transition effects between two frames.
#include "engine/transition.h"

#include <gtest/gtest.h>

namespace plenko {
namespace {

// The effect names makeTransition knows; each is checked at both ends of progress and for buffer
// reuse.
const char* const kEffects[] = {"fade", "slideup", "slideleft", "slideright", "wipeleft"};

// A W x H frame whose pixel (x, y) is (base + x, y, tag).
rgbBytes patterned(int W, int H, uint8_t base, uint8_t tag) {
  rgbBytes f(static_cast<size_t>(W) * H * 3);
  for (int y = 0; y < H; ++y) {
    for (int x = 0; x < W; ++x) {
      uint8_t* p = &f[(static_cast<size_t>(y) * W + x) * 3];
      // Red and green give the pixel's position and blue tags the source frame, so a moved pixel
      // shows where it came from; base + x wraps past 255.
      p[0] = static_cast<uint8_t>(base + x);
      p[1] = static_cast<uint8_t>(y);
      p[2] = tag;
    }
  }
  return f;
}

// Pixel (x, y) of a frame.
std::array<uint8_t, 3> at(const rgbBytes& f, int W, int x, int y) {
  const uint8_t* p = &f[(static_cast<size_t>(y) * W + x) * 3];
  return {p[0], p[1], p[2]};
}

TEST(Transition, EndsAndOutOfRangeProgress) {
  const int W = 6, H = 4;
  const rgbBytes a = patterned(W, H, 10, 1), b = patterned(W, H, 100, 2);
  for (const char* e : kEffects) {
    SCOPED_TRACE(e);
    EXPECT_TRUE(isTransitionName(e));
    // For every effect, progress at or below 0 returns exactly the from frame, and progress at or
    // above 1 returns exactly the to frame.
    EXPECT_EQ(makeTransition(a, b, W, H, 0, e), a);
    EXPECT_EQ(makeTransition(a, b, W, H, -0.3, e), a);
    EXPECT_EQ(makeTransition(a, b, W, H, 1, e), b);
    EXPECT_EQ(makeTransition(a, b, W, H, 1.7, e), b);
  }
}

TEST(Transition, UnknownNamesGiveTheToFrame) {
  const int W = 4, H = 3;
  const rgbBytes a = patterned(W, H, 10, 1), b = patterned(W, H, 100, 2);
  // Names must match exactly, including case and blanks; an unknown name gives the to frame at any
  // progress, even 0.
  for (const char* e : {"", "Fade", "FADE", " fade", "dissolve", "slidedown"}) {
    SCOPED_TRACE(e);
    EXPECT_FALSE(isTransitionName(e));
    for (double t : {0.0, 0.5, 1.0}) EXPECT_EQ(makeTransition(a, b, W, H, t, e), b);
  }
}

TEST(Transition, FadeIsIntegerArithmeticOnEveryByte) {
  const struct {
    uint8_t from, to;
    double t;
    uint8_t want;
  } cases[] = {
      {200, 100, 0.5, 150},  // alpha 128
      {200, 100, 0.1, 190},  // alpha 25 (25.6 cut)
      {255, 255, 0.001, 255}, {255, 255, 0.5, 255}, {255, 255, 0.999, 255},
      {0, 255, 0.999, 254},  // alpha 255: (255 * 255) >> 8
      {10, 20, 0.0039, 10},  // alpha 0
  };
  // The expected bytes follow alpha = floor(t × 256) and (from × (256 − alpha) + to × alpha) >> 8;
  // for example 200 to 100 at t = 0.1 gives alpha 25 and (46200 + 2500) >> 8 = 190.
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << int(c.from) << "->" << int(c.to) << " t=" << c.t);
    // An odd size, so that the whole tail of the vectorised loop is checked too.
    const int W = 37, H = 3;
    // Every byte of each frame is the same value, so every output byte must equal want, whatever
    // its channel.
    const rgbBytes a(W * H * 3, c.from), b(W * H * 3, c.to);
    const rgbBytes out = makeTransition(a, b, W, H, c.t, "fade");
    for (uint8_t v : out) ASSERT_EQ(v, c.want);
  }
}

TEST(Transition, SlidesAndWipeMoveWholePixels) {
  const int W = 10, H = 2;
  const rgbBytes a = patterned(W, H, 0, 1), b = patterned(W, H, 100, 2);
  // t = 0.25: off = 3 (2.5 taken away from zero).
  const rgbBytes left = makeTransition(a, b, W, H, 0.25, "slideleft");
  const rgbBytes right = makeTransition(a, b, W, H, 0.25, "slideright");
  const rgbBytes wipe = makeTransition(a, b, W, H, 0.25, "wipeleft");
  // With W = 10 and off = 3: slideleft shows a moved 3 columns left, with b's first 3 columns
  // entering at the right; slideright shows b's last 3 columns ahead of a moved right; the wipe
  // leaves both frames in place, with b covering the first 3 columns.
  for (int y = 0; y < H; ++y) {
    for (int x = 0; x < W; ++x) {
      SCOPED_TRACE(::testing::Message() << x << "," << y);
      EXPECT_EQ(at(left, W, x, y), x < 7 ? at(a, W, x + 3, y) : at(b, W, x - 7, y));
      EXPECT_EQ(at(right, W, x, y), x < 3 ? at(b, W, x + 7, y) : at(a, W, x - 3, y));
      EXPECT_EQ(at(wipe, W, x, y), x < 3 ? at(b, W, x, y) : at(a, W, x, y));
    }
  }
}

TEST(Transition, SlideUpMovesRows) {
  const int W = 3, H = 5;
  const rgbBytes a = patterned(W, H, 0, 1), b = patterned(W, H, 100, 2);
  // t = 0.5: off = 3 (2.5 away from zero): rows 3, 4 of a, then rows 0..2 of b.
  const rgbBytes up = makeTransition(a, b, W, H, 0.5, "slideup");
  // Output row y is taken from row fromRow[y]: rows 0 and 1 come from a's rows 3 and 4, rows 2 to
  // 4 from b's rows 0 to 2.
  const int fromRow[] = {3, 4, 0, 1, 2};
  for (int y = 0; y < H; ++y) {
    const rgbBytes& src = y < 2 ? a : b;
    for (int x = 0; x < W; ++x) EXPECT_EQ(at(up, W, x, y), at(src, W, x, fromRow[y])) << x << "," << y;
  }
}

TEST(Transition, IntoReusesTheCallersBuffer) {
  const int W = 64, H = 32;
  const rgbBytes a = patterned(W, H, 0, 1), b = patterned(W, H, 50, 2);
  rgbBytes out;
  // The first call sizes out; its data pointer is then kept to show that later calls, for every
  // effect and progress, write into the same storage and match makeTransition byte for byte.
  makeTransitionInto(out, a, b, W, H, 0.3, "fade");
  const uint8_t* data = out.data();
  for (const char* e : kEffects) {
    for (double t : {0.1, 0.5, 0.9}) {
      makeTransitionInto(out, a, b, W, H, t, e);
      EXPECT_EQ(out.data(), data);
      EXPECT_EQ(out, makeTransition(a, b, W, H, t, e));
    }
  }
}

TEST(Transition, ShortFramesAreNeverReadPast) {
  const rgbBytes a(10, 1), b(7, 2);
  // The inputs hold 10 and 7 bytes where 4 × 4 × 3 = 48 are due; the output still has 48 bytes,
  // and its first 7 are exactly b.
  const rgbBytes out = makeTransition(a, b, 4, 4, 0.5, "slideup");
  ASSERT_EQ(out.size(), 48u);
  EXPECT_EQ(rgbBytes(out.begin(), out.begin() + 7), b);
}

}  // namespace
}  // namespace plenko

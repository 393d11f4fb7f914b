// Pictures to packed RGB24, and the Catmull-Rom stretch.
#include "engine/frame.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "engine/resample.h"

namespace plenko {
namespace {

// A picture of the given kind from its pixel values (one row), with `pad` spare bytes per row.
picture makePicture(pixelKind kind, int w, int h, const std::vector<uint16_t>& values, size_t pad = 0) {
  picture p;
  p.width = w;
  p.height = h;
  p.kind = kind;
  const int bpp = bytesPerPixel(kind);
  p.stride = static_cast<size_t>(w) * bpp + pad;
  p.pix.assign(p.stride * h, 0xEE);  // padding that must never show
  const int channels = kind == pixelKind::NRGBA64 ? 4 : bpp;
  size_t v = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w * channels; ++x, ++v) {
      if (kind == pixelKind::NRGBA64) {
        const uint16_t s = values[v];
        std::memcpy(p.row(y) + 2 * x, &s, 2);
      } else {
        p.row(y)[x] = static_cast<uint8_t>(values[v]);
      }
    }
  }
  return p;
}

TEST(ToRGBBytes, EveryKindFollowsTheColourRule) {
  const struct {
    const char* name;
    pixelKind kind;
    std::vector<uint16_t> values;  // two pixels over two rows
    std::vector<uint8_t> want;
  } cases[] = {
      {"premultiplied RGBA keeps its colour", pixelKind::RGBA, {10, 20, 30, 40, 255, 254, 253, 255},
       {10, 20, 30, 255, 254, 253}},
      {"gray", pixelKind::Gray, {200, 0}, {200, 200, 200, 0, 0, 0}},
      {"RGB", pixelKind::RGB, {1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6}},
      {"NRGBA half transparent white", pixelKind::NRGBA, {255, 255, 255, 128, 200, 100, 50, 255},
       {128, 128, 128, 200, 100, 50}},
      {"NRGBA fully transparent", pixelKind::NRGBA, {77, 88, 99, 0, 255, 1, 128, 1}, {0, 0, 0, 1, 0, 0}},
      {"NRGBA premultiplied through 16 bits, not c * a / 255", pixelKind::NRGBA, {4, 7, 9, 191, 8, 9, 7, 223},
       {3, 5, 6, 7, 7, 6}},
      {"NRGBA64", pixelKind::NRGBA64, {65535, 65535, 65535, 32896, 51400, 25700, 12850, 65535},
       {128, 128, 128, 200, 100, 50}},
      {"NRGBA64 transparent", pixelKind::NRGBA64, {65535, 1000, 0, 0, 65535, 65535, 65535, 256},
       {0, 0, 0, 1, 1, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (size_t pad : {size_t{0}, size_t{5}}) {
      const picture p = makePicture(c.kind, 1, 2, c.values, pad);
      const rgbImage img = toRGBBytes(p);
      EXPECT_EQ(img.W, 1);
      EXPECT_EQ(img.H, 2);
      EXPECT_EQ(img.RGB, c.want) << "pad " << pad;
    }
  }
}

TEST(ToRGBBytes, CornerAndEmptyPictures) {
  std::vector<uint16_t> v;
  for (int i = 0; i < 3 * 2 * 4; ++i) v.push_back(static_cast<uint16_t>(i * 10));
  picture at0 = makePicture(pixelKind::RGBA, 3, 2, v);
  picture shifted = makePicture(pixelKind::RGBA, 3, 2, v, 8);
  shifted.x0 = 10;
  shifted.y0 = 20;
  EXPECT_EQ(toRGBBytes(shifted).RGB, toRGBBytes(at0).RGB);
  EXPECT_EQ(rgbFromRGBA(shifted), rgbFromRGBA(at0));

  for (auto [w, h] : {std::pair{0, 5}, std::pair{5, 0}}) {
    picture empty = newPicture(w, h, pixelKind::NRGBA);
    const rgbImage img = toRGBBytes(empty);
    EXPECT_EQ(img.W, w);
    EXPECT_EQ(img.H, h);
    EXPECT_TRUE(img.RGB.empty());
  }
}

TEST(CatmullRomWeights, CentreMappingWideningAndCutWindow) {
  // Kernel values worked out by hand: k(0.25) = 0.8671875, k(0.75) = 0.2265625,
  // k(1.25) = -0.0703125, k(1.75) = -0.0234375.
  const double k025 = 0.8671875, k075 = 0.2265625, k125 = -0.0703125, k175 = -0.0234375;

  // Enlarging 4 -> 8: target 3 is centred at 3.5 * 0.5 - 0.5 = 1.25, taps 0..3.
  const axisWeights up = catmullRomWeights(4, 8);
  EXPECT_EQ(up.first[3], 0);
  ASSERT_EQ(up.count[3], 4);
  const double want3[] = {k125, k025, k075, k175};  // they already sum to 1
  for (int t = 0; t < 4; ++t) EXPECT_NEAR(up.w[up.offset[3] + t], want3[t], 1e-6);

  // Target 0 is centred at -0.25: the taps at -1 and -2 fall outside and are cut, the rest renormalised.
  EXPECT_EQ(up.first[0], 0);
  ASSERT_EQ(up.count[0], 2);
  EXPECT_NEAR(up.w[up.offset[0]], k025 / (k025 + k125), 1e-6);
  EXPECT_NEAR(up.w[up.offset[0] + 1], k125 / (k025 + k125), 1e-6);

  // Shrinking 8 -> 4 (s = 2): target 1 is centred at 2.5 and the kernel is widened to support 4,
  // so seven source pixels contribute (the plain kernel would reach four).
  const axisWeights down = catmullRomWeights(8, 4);
  EXPECT_EQ(down.first[1], 0);
  ASSERT_EQ(down.count[1], 7);
  const double raw[] = {k125, k075, k025, k025, k075, k125, k175};
  double sum = 0;
  for (double r : raw) sum += r;
  for (int t = 0; t < 7; ++t) EXPECT_NEAR(down.w[down.offset[1] + t], raw[t] / sum, 1e-6);

  // Same size: every target pixel is exactly its source pixel.
  const axisWeights same = catmullRomWeights(5, 5);
  for (int x = 0; x < 5; ++x) {
    ASSERT_EQ(same.count[x], 1);
    EXPECT_EQ(same.first[x], x);
    EXPECT_EQ(same.w[same.offset[x]], 1.0f);
  }
}

picture randomOpaqueRGBA(int w, int h, unsigned seed) {
  std::mt19937 rng(seed);
  picture p = newPicture(w, h, pixelKind::RGBA);
  for (size_t i = 0; i < p.pix.size(); ++i) p.pix[i] = (i % 4 == 3) ? 255 : static_cast<uint8_t>(rng());
  return p;
}

TEST(FitRGB, ReturnsTheGivenBytesWhenNoStretchIsNeeded) {
  const picture p = randomOpaqueRGBA(100, 50, 1);
  rgbBytes rgb = toRGBBytes(p).RGB;
  const rgbBytes copy = rgb;
  const uint8_t* data = rgb.data();
  const rgbBytes out = fitRGB(p, std::move(rgb), 100, 50);
  EXPECT_EQ(out.data(), data);  // the very buffer, not a copy
  EXPECT_EQ(out, copy);

  // Without bytes the stretch at scale 1 gives the picture's own pixels back.
  EXPECT_EQ(fitRGB(p, {}, 100, 50), copy);
  // Bytes of another size are not taken for the picture's.
  EXPECT_EQ(fitRGB(p, rgbBytes(12, 0), 100, 50), copy);
}

TEST(FitRGB, StretchesEachAxisIndependently) {
  // 100 x 50: left half red, right half blue, bottom half darker. To 200 x 200 the column edge
  // moves to x = 100 (x2) and the row edge to y = 100 (x4).
  picture p = newPicture(100, 50, pixelKind::RGBA);
  for (int y = 0; y < 50; ++y) {
    for (int x = 0; x < 100; ++x) {
      uint8_t* s = p.row(y) + 4 * x;
      const uint8_t v = y < 25 ? 255 : 100;
      s[0] = x < 50 ? v : 0;
      s[2] = x < 50 ? 0 : v;
      s[3] = 255;
    }
  }
  const rgbBytes out = fitRGB(p, {}, 200, 200);
  ASSERT_EQ(out.size(), 200u * 200 * 3);
  auto px = [&](int x, int y) {
    const uint8_t* o = &out[(static_cast<size_t>(y) * 200 + x) * 3];
    return std::array<int, 3>{o[0], o[1], o[2]};
  };
  EXPECT_EQ(px(0, 0), (std::array<int, 3>{255, 0, 0}));
  EXPECT_EQ(px(95, 90), (std::array<int, 3>{255, 0, 0}));
  EXPECT_EQ(px(105, 90), (std::array<int, 3>{0, 0, 255}));
  EXPECT_EQ(px(95, 110), (std::array<int, 3>{100, 0, 0}));
  EXPECT_EQ(px(199, 199), (std::array<int, 3>{0, 0, 100}));
  // Around the edges values pass between the two sides; the ringing of the kernel stays clamped.
  EXPECT_GT(px(99, 50)[0], px(100, 50)[0]);
  EXPECT_LT(px(99, 50)[2], px(100, 50)[2]);
}

TEST(FitRGB, UniformPicturesStayUniformAtEveryScale) {
  // Weights are renormalised where the window is cut at the border, so no border darkens.
  const struct {
    int sw, sh, dw, dh;
  } cases[] = {{7, 5, 3, 2}, {3, 2, 17, 11}, {100, 50, 200, 200}, {1, 1, 4, 3}, {1700, 4, 1274, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh);
    picture p = newPicture(c.sw, c.sh, pixelKind::NRGBA);
    for (size_t i = 0; i < p.pix.size(); i += 4) {
      p.pix[i] = 10;
      p.pix[i + 1] = 128;
      p.pix[i + 2] = 250;
      p.pix[i + 3] = 255;
    }
    const rgbBytes out = fitRGB(p, {}, c.dw, c.dh);
    ASSERT_EQ(out.size(), static_cast<size_t>(c.dw) * c.dh * 3);
    for (size_t i = 0; i < out.size(); i += 3) {
      ASSERT_EQ(out[i], 10) << i;
      ASSERT_EQ(out[i + 1], 128) << i;
      ASSERT_EQ(out[i + 2], 250) << i;
    }
  }
}

TEST(Stretch, ColourStaysWithinAlpha) {
  // Half-transparent black then half-transparent red: the kernel rings above 128 in red just past
  // the step, but premultiplied colour may never exceed its alpha.
  picture p = newPicture(6, 1, pixelKind::RGBA);
  for (int x = 0; x < 6; ++x) {
    p.pix[4 * x] = x < 3 ? 0 : 128;
    p.pix[4 * x + 3] = 128;
  }
  const picture big = stretchCatmullRom(p, 24, 1);
  int maxRed = 0;
  for (int x = 0; x < 24; ++x) {
    EXPECT_EQ(big.pix[4 * x + 3], 128);
    EXPECT_LE(big.pix[4 * x], big.pix[4 * x + 3]);
    maxRed = std::max<int>(maxRed, big.pix[4 * x]);
  }
  EXPECT_EQ(maxRed, 128);
  // Straight-alpha pictures are premultiplied before the stretch: transparent shows black.
  picture n = newPicture(2, 2, pixelKind::NRGBA);
  for (size_t i = 0; i < n.pix.size(); i += 4) n.pix[i] = n.pix[i + 1] = n.pix[i + 2] = 255;
  const rgbBytes out = fitRGB(n, {}, 5, 5);
  for (uint8_t b : out) ASSERT_EQ(b, 0);
}

// A 16-bit picture whose every value is an 8-bit one times 257 reads exactly like the 8-bit
// picture, in every entry point, whatever its stride: odd strides put the 16-bit values of every
// other row at odd addresses.
TEST(Stretch, SixteenBitPicturesAtAnyStride) {
  constexpr int w = 5, h = 4;
  std::mt19937 rng(11);
  std::vector<uint16_t> narrow, wide;
  for (int i = 0; i < w * h * 4; ++i) {
    const uint16_t v = static_cast<uint8_t>(rng());
    narrow.push_back(v);
    wide.push_back(static_cast<uint16_t>(v * 257));
  }
  const picture eight = makePicture(pixelKind::NRGBA, w, h, narrow);
  for (size_t pad : {size_t{0}, size_t{1}, size_t{3}, size_t{6}}) {
    SCOPED_TRACE(::testing::Message() << "pad " << pad);
    const picture sixteen = makePicture(pixelKind::NRGBA64, w, h, wide, pad);
    EXPECT_EQ(toRGBBytes(sixteen).RGB, toRGBBytes(eight).RGB);
    EXPECT_EQ(fitRGB(sixteen, {}, 9, 7), fitRGB(eight, {}, 9, 7));
    EXPECT_EQ(stretchCatmullRom(sixteen, 3, 6).pix, stretchCatmullRom(eight, 3, 6).pix);
  }
}

TEST(Stretch, AllEntryPointsAgreeOnOpaquePictures) {
  const picture p = randomOpaqueRGBA(37, 23, 7);
  const rgbBytes rgb = toRGBBytes(p).RGB;
  picture asRGB = newPicture(37, 23, pixelKind::RGB);
  asRGB.pix = rgb;
  for (auto [w, h] : {std::pair{20, 50}, std::pair{80, 11}, std::pair{37, 23}}) {
    SCOPED_TRACE(::testing::Message() << w << "x" << h);
    const rgbBytes viaRGBA = rgbFromRGBA(stretchCatmullRom(p, w, h));
    EXPECT_EQ(fitRGB(p, {}, w, h), viaRGBA);
    EXPECT_EQ(fitRGB(asRGB, {}, w, h), viaRGBA);
    EXPECT_EQ(stretchRGB(rgb, 37, 23, w, h), viaRGBA);
    EXPECT_EQ(rgbFromRGBA(stretchCatmullRom(asRGB, w, h)), viaRGBA);
  }
  EXPECT_EQ(stretchRGB(rgb, 37, 23, 37, 23), rgb);
}

}  // namespace
}  // namespace plenko

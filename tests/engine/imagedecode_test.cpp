// Picture decoding of the layouts a PNG file may take, and of an animation's first frame that does
// not cover its canvas: the pixels each gives, byte for byte.
#include "engine/imagedecode.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "support/picturemaker.h"
#include "support/tempdir.h"

namespace plenko {
namespace {

using testing::pngLayout;
using testing::rgbaPixels;
using testing::TempDir;

// The picture's samples as numbers, 16-bit kinds read as native uint16 values.
std::vector<unsigned> samplesOf(const picture& p) {
  // Samples are gathered row by row through p.row(y) and only the first rowBytes of each row are
  // read, so any padding a row may carry past its pixels never reaches the comparison.
  std::vector<unsigned> out;
  const size_t rowBytes = static_cast<size_t>(p.width) * bytesPerPixel(p.kind);
  for (int y = 0; y < p.height; ++y) {
    const uint8_t* r = p.row(y);
    // NRGBA64 samples are two bytes each and are copied out with memcpy, so the read does not
    // depend on the row's alignment; the value takes the machine's byte order.
    if (p.kind == pixelKind::NRGBA64) {
      for (size_t i = 0; i < rowBytes; i += 2) {
        uint16_t v;
        std::memcpy(&v, r + i, 2);
        out.push_back(v);
      }
    } else {
      // Every other kind has one byte per sample, so the row's bytes are the samples themselves.
      out.insert(out.end(), r, r + rowBytes);
    }
  }
  return out;
}

TEST(DecodeImage, PngLayoutsGiveTheirSamples) {
  TempDir dir;
  constexpr int w = 9, h = 9;  // every pass of an interlaced file has pixels
  const std::vector<std::array<uint8_t, 3>> palette = {{250, 0, 0}, {0, 250, 0}, {0, 0, 250}, {90, 60, 30}};
  // Each case: the file's layout and channels, its sample at (x, y, channel), and what the picture
  // holds for a pixel's file samples.
  using toPixel = std::function<std::vector<unsigned>(const std::vector<unsigned>&)>;
  const auto same = [](const std::vector<unsigned>& s) { return s; };
  // A low-depth gray sample is stretched to 8 bits by a fixed factor that maps its top level to
  // 255: 1 bit times 255, 2 bits times 85 (3 gives 255), and 4 bits times 17 (15 gives 255).
  const auto widened = [](unsigned scale) {
    return toPixel([scale](const std::vector<unsigned>& s) { return std::vector<unsigned>{s[0] * scale}; });
  };
  // A gray and alpha pixel becomes NRGBA, with the gray copied into red, green and blue and the
  // second sample as alpha.
  const auto grayAlpha = [](const std::vector<unsigned>& s) { return std::vector<unsigned>{s[0], s[0], s[0], s[1]}; };
  // The palette's tRNS gives alpha only for indexes 0 and 1 (0 and 77), so indexes 2 and 3 come
  // out with alpha 255.
  const auto paletteAlpha = [&](const std::vector<unsigned>& s) {
    const auto& c = palette[s[0]];
    return std::vector<unsigned>{c[0], c[1], c[2], s[0] == 0 ? 0u : s[0] == 1 ? 77u : 255u};
  };
  const struct {
    const char* name;
    pngLayout layout;
    int channels;
    pixelKind kind;
    toPixel pixel;
  } cases[] = {
      {"gray 1 bit", {.depth = 1, .colourType = 0}, 1, pixelKind::Gray, widened(255)},
      {"gray 2 bits", {.depth = 2, .colourType = 0}, 1, pixelKind::Gray, widened(85)},
      {"gray 4 bits, interlaced", {.depth = 4, .colourType = 0, .interlaced = true}, 1, pixelKind::Gray, widened(17)},
      // An 8-bit file's tRNS is no alpha: gray and colour keep their own channels.
      {"gray 8 bits with tRNS",
       {.depth = 8, .colourType = 0, .transparent = std::array<uint16_t, 3>{5, 0, 0}},
       1,
       pixelKind::Gray,
       same},
      {"rgb 8 bits with tRNS",
       {.depth = 8, .colourType = 2, .interlaced = true, .transparent = std::array<uint16_t, 3>{5, 6, 7}},
       3,
       pixelKind::RGB,
       same},
      {"gray and alpha", {.depth = 8, .colourType = 4}, 2, pixelKind::NRGBA, grayAlpha},
      {"rgba, interlaced", {.depth = 8, .colourType = 6, .interlaced = true}, 4, pixelKind::NRGBA, same},
      {"palette",
       {2, 3, false, palette},
       1,
       pixelKind::RGB,
       [&](const std::vector<unsigned>& s) {
         const auto& c = palette[s[0]];
         return std::vector<unsigned>{c[0], c[1], c[2]};
       }},
      // Entries past the end of the palette's tRNS are opaque.
      {"palette with a short tRNS",
       {.depth = 4, .colourType = 3, .interlaced = true, .palette = palette, .paletteAlpha = {0, 77}},
       1,
       pixelKind::NRGBA,
       paletteAlpha},
      {"rgba 16 bits", {.depth = 16, .colourType = 6}, 4, pixelKind::NRGBA64, same},
      {"rgb 16 bits, interlaced",
       {16, 2, true},
       3,
       pixelKind::NRGBA64,
       [](const std::vector<unsigned>& s) {
         // A 16-bit RGB file has no alpha, so the NRGBA64 picture gains an opaque alpha of 65535.
         return std::vector<unsigned>{s[0], s[1], s[2], 65535};
       }},
      // A 16-bit file's tRNS is alpha.
      {"gray 16 bits with tRNS",
       {16, 0, false, {}, {}, std::array<uint16_t, 3>{300, 0, 0}},
       1,
       pixelKind::NRGBA64,
       [](const std::vector<unsigned>& s) {
         // Only the gray value 300 named by tRNS becomes transparent; every other value stays
         // opaque.
         return std::vector<unsigned>{s[0], s[0], s[0], s[0] == 300 ? 0u : 65535u};
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const bool paletted = c.layout.colourType == 3;
    // A palette index can only reach the palette's 4 entries; other layouts use all 2^depth
    // levels, for example 16 at depth 4 and 65536 at depth 16.
    const unsigned levels = paletted ? static_cast<unsigned>(palette.size()) : 1u << c.layout.depth;
    std::vector<uint16_t> samples;
    std::vector<unsigned> want;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        std::vector<unsigned> px;
        for (int ch = 0; ch < c.channels; ++ch) {
          // Spread over the range, both bytes of a 16-bit sample differing, and the tRNS values met.
          const unsigned v = (x * 2654435761u + y * 40503u + ch * 9973u) % levels;
          // Where (x+y)%4 is 0, an 8- or 16-bit non-palette file gets its tRNS value, 300 at 16
          // bits and 5+ch at 8 bits, so channels 0 to 2 get 5, 6, 7 and match the RGB key {5,6,7}.
          px.push_back((x + y) % 4 == 0 && !paletted && c.layout.depth >= 8 ? (c.layout.depth == 16 ? 300 : 5 + ch)
                                                                            : v);
        }
        // samples keeps the values as written to the file, and want keeps what the decoded picture
        // must hold; both are in the same pixel order.
        samples.insert(samples.end(), px.begin(), px.end());
        const std::vector<unsigned> got = c.pixel(px);
        want.insert(want.end(), got.begin(), got.end());
      }
    }
    // Every case writes over the same file before decoding it.
    const std::string path = dir / "layout.png";
    testing::writePNGLayout(path, w, h, c.layout, samples);
    const std::optional<picture> pic = decodeImage(path);
    ASSERT_TRUE(pic.has_value());
    EXPECT_EQ(pic->kind, c.kind);
    EXPECT_EQ(pic->width, w);
    EXPECT_EQ(pic->height, h);
    EXPECT_EQ(samplesOf(*pic), want);
  }
}

TEST(DecodeImage, AnAnimationsFirstFrameLiesOnAClearCanvas) {
  TempDir dir;
  // Each pixel of the first frame has its own colour, and its alpha runs from 60 to 180 across x;
  // since want keeps these bytes as they are, the decoded NRGBA is expected to be unpremultiplied.
  rgbaPixels first(5, 3);
  for (int y = 0; y < first.h; ++y) {
    for (int x = 0; x < first.w; ++x) {
      first.set(x, y,
                {static_cast<uint8_t>(40 * x), static_cast<uint8_t>(80 * y), 200, static_cast<uint8_t>(60 + 30 * x)});
    }
  }
  const struct {
    const char* name;
    int x, y;
  } cases[] = {{"at the corner", 0, 0}, {"inside", 4, 2}, {"at the far corner", 6, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir / "frames.webp";
    // The second frame covers the whole canvas in opaque 1,2,3, yet none of it may show: only the
    // first frame is decoded.
    testing::writeWebPFrames(path, 11, 7, {{first, c.x, c.y}, {rgbaPixels(11, 7, {1, 2, 3, 255}), 0, 0}});
    const std::optional<picture> pic = decodeImage(path);
    ASSERT_TRUE(pic.has_value());
    ASSERT_EQ(pic->kind, pixelKind::NRGBA);
    ASSERT_EQ(pic->width, 11);
    ASSERT_EQ(pic->height, 7);
    for (int y = 0; y < 7; ++y) {
      for (int x = 0; x < 11; ++x) {
        // Pixels outside the first frame's rectangle must come out as clear canvas, 0,0,0,0.
        const bool inside = x >= c.x && x < c.x + first.w && y >= c.y && y < c.y + first.h;
        const uint8_t* got = pic->row(y) + 4 * x;
        const std::vector<uint8_t> want =
            inside ? std::vector<uint8_t>(first.at(x - c.x, y - c.y), first.at(x - c.x, y - c.y) + 4)
                   : std::vector<uint8_t>{0, 0, 0, 0};
        ASSERT_EQ(std::vector<uint8_t>(got, got + 4), want) << "at " << x << "," << y;
      }
    }
  }
}

}  // namespace
}  // namespace plenko

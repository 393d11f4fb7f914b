#pragma once
// Picture fixtures in every format the engine decodes.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace plenko::testing {

// Straight (not premultiplied) RGBA pixels, rows top to bottom.
struct rgbaPixels {
  int w = 0;
  int h = 0;
  std::vector<uint8_t> px;

  rgbaPixels(int width, int height, std::array<uint8_t, 4> fill = {0, 0, 0, 255});
  uint8_t* at(int x, int y) { return px.data() + (static_cast<size_t>(y) * w + x) * 4; }
  void set(int x, int y, std::array<uint8_t, 4> v);
};

// PNG with 1 (gray), 2 (gray + alpha), 3 (RGB) or 4 (RGBA) channels of 8 bits; gray takes R.
void writePNG(const std::string& path, const rgbaPixels& img, int channels = 4);
// PNG of 16-bit RGBA; every 8-bit value v is stored as v × 257.
void writePNG16(const std::string& path, const rgbaPixels& img);
// Paletted PNG: one palette index per pixel; palette entries are straight RGBA (alpha via tRNS).
void writePalettePNG(const std::string& path, int w, int h, const std::vector<uint8_t>& index,
                     const std::vector<std::array<uint8_t, 4>>& palette);
void writeJPEG(const std::string& path, const rgbaPixels& img, int quality = 95);
void writeBMP(const std::string& path, const rgbaPixels& img);
// The 54 bytes of a 24-bit BMP that declares w × h pixels (a negative height stores its rows top
// down) and holds none of them.
std::string bmpHeader(int32_t w, int32_t h);
// GIF of one or more frames of palette indexes (each w × h), with an optional transparent index.
void writeGIF(const std::string& path, int w, int h, const std::vector<std::vector<uint8_t>>& frames,
              const std::vector<std::array<uint8_t, 3>>& palette, int transparent = -1);
// 8-bit RGB TIFF, or RGBA with unassociated alpha.
void writeTIFF(const std::string& path, const rgbaPixels& img, bool alpha);
// Lossless WebP (with alpha when any pixel is not opaque).
void writeWebP(const std::string& path, const rgbaPixels& img);
// Animated lossless WebP, 100 ms per frame.
void writeAnimatedWebP(const std::string& path, const std::vector<rgbaPixels>& frames);

// A PNG of any layout the format allows, written by libpng (which interlaces it when asked).
struct pngLayout {
  int depth = 8;
  int colourType = 2;  // 0 gray, 2 RGB, 3 palette, 4 gray + alpha, 6 RGBA
  bool interlaced = false;
  std::vector<std::array<uint8_t, 3>> palette = {};
  std::vector<uint8_t> paletteAlpha = {};                   // tRNS of a palette: the first entries' alpha
  std::optional<std::array<uint16_t, 3>> transparent = {};  // tRNS of gray (the first value) or RGB
};
// `samples` holds each pixel's channels (a palette index for a palette) at the layout's depth,
// rows top to bottom.
void writePNGLayout(const std::string& path, int w, int h, const pngLayout& layout,
                    const std::vector<uint16_t>& samples);

// An animated lossless WebP on a canvas of w × h whose frames sit at their corners (even numbers).
struct webpFrame {
  rgbaPixels pixels;
  int x = 0;
  int y = 0;
};
void writeWebPFrames(const std::string& path, int w, int h, const std::vector<webpFrame>& frames);

// The 162 bytes of an animated WebP (found by fuzzing) whose canvas declares 15 × 13,631,493
// pixels, under the decoder's cap, around a first frame of 7 × 5.
std::string tallCanvasWebP();

}  // namespace plenko::testing

#pragma once
// Pictures as the engine holds them, and their conversion into packed RGB24 frames.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace plenko {

// How the pixels of a picture are stored. RGBA holds colour premultiplied by alpha; NRGBA and
// NRGBA64 hold straight colour (NRGBA64: four native-endian uint16 per pixel). RGB and Gray are
// opaque. Every kind reads as RGB by the same rule: the upper byte of the 16-bit colour
// premultiplied by alpha, alpha dropped (transparency shows as if laid over black).
enum class pixelKind : uint8_t { RGBA, NRGBA, NRGBA64, RGB, Gray };

// Bytes per pixel of a kind.
int bytesPerPixel(pixelKind k);

// A raster: its rectangle (corner x0, y0, which need not be 0,0, and its size), its pixel kind, and
// storage that begins at the rectangle's top-left pixel with `stride` bytes from row to row.
struct picture {
  int x0 = 0;
  int y0 = 0;
  int width = 0;
  int height = 0;
  pixelKind kind = pixelKind::RGBA;
  size_t stride = 0;
  std::vector<uint8_t> pix;

  bool empty() const { return width <= 0 || height <= 0; }
  const uint8_t* row(int y) const { return pix.data() + static_cast<size_t>(y) * stride; }
  uint8_t* row(int y) { return pix.data() + static_cast<size_t>(y) * stride; }
};

// A new picture of w × h at 0,0 with tightly packed rows, all bytes 0.
picture newPicture(int w, int h, pixelKind kind);

// Packed RGB24: width × height × 3 bytes, rows top to bottom, bytes R, G, B, nothing between rows.
using rgbBytes = std::vector<uint8_t>;

// Packed RGB24 with its size.
struct rgbImage {
  int W = 0;
  int H = 0;
  rgbBytes RGB;
};

// Any picture as packed RGB24 of its own size (the rectangle's corner plays no part). Never fails;
// an empty picture gives its width and height and no bytes.
rgbImage toRGBBytes(const picture& pic);

// The R, G, B bytes of every pixel of an RGBA picture, alpha skipped.
rgbBytes rgbFromRGBA(const picture& rgba);

// The whole picture stretched to exactly w × h with the Catmull-Rom cubic kernel (proportions not
// kept, nothing cropped or padded), as a new premultiplied RGBA picture at 0,0.
picture stretchCatmullRom(const picture& src, int w, int h);

// The picture as packed RGB24 of exactly w × h. When the picture already is w × h and `rgb` holds
// its bytes (toRGBBytes of it), those very bytes come back without a copy; otherwise the picture is
// stretched. Pass an empty `rgb` when there are no bytes at hand.
rgbBytes fitRGB(const picture& pic, rgbBytes rgb, int w, int h);

// Packed RGB24 of srcW × srcH stretched to dstW × dstH with the same kernel, as if each pixel were
// an opaque RGBA pixel. Sides of 0 give no bytes.
rgbBytes stretchRGB(std::span<const uint8_t> rgb, int srcW, int srcH, int dstW, int dstH);

}  // namespace plenko

#pragma once
// Pictures as the engine holds them, and their conversion into packed RGB24 frames.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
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

// The bytes of a picture. A new or grown store leaves its bytes unset (the makers of a picture write
// every pixel, and a picture may be the size of the memory), and a store can take over a buffer
// that a decoder allocated, so that the decoded pixels are not copied.
class pixelStore {
 public:
  using value_type = uint8_t;
  using iterator = uint8_t*;
  using const_iterator = const uint8_t*;

  pixelStore() = default;
  explicit pixelStore(size_t n) { resize(n); }
  pixelStore(const pixelStore& o) { *this = std::span<const uint8_t>(o.data(), o.size()); }
  pixelStore(pixelStore&& o) noexcept : data_(o.data_), size_(o.size_), release_(o.release_) { o.forget(); }
  pixelStore& operator=(const pixelStore& o) {
    return o.data_ == data_ ? *this : *this = std::span<const uint8_t>(o.data(), o.size());
  }
  pixelStore& operator=(pixelStore&& o) noexcept;
  pixelStore& operator=(std::span<const uint8_t> bytes);
  pixelStore& operator=(const std::vector<uint8_t>& bytes) { return *this = std::span<const uint8_t>(bytes); }
  ~pixelStore() { clear(); }

  // n bytes of 0. A large store comes as fresh pages from the system, which are zero already:
  // they take memory only where something is written.
  static pixelStore zeroed(size_t n);
  // Takes over `n` bytes at `p`, which `release` frees when the store is done with them.
  static pixelStore adopt(uint8_t* p, size_t n, void (*release)(void*));

  uint8_t* data() { return data_; }
  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  uint8_t& operator[](size_t i) { return data_[i]; }
  const uint8_t& operator[](size_t i) const { return data_[i]; }
  iterator begin() { return data_; }
  iterator end() { return data_ + size_; }
  const_iterator begin() const { return data_; }
  const_iterator end() const { return data_ + size_; }

  // Makes the store hold n bytes: those it held stay (up to n), any others are unset.
  // std::bad_alloc when there is no memory for them.
  void resize(size_t n);
  // n bytes of value v.
  void assign(size_t n, uint8_t v);
  void clear();

  friend bool operator==(const pixelStore& a, const pixelStore& b);

 private:
  void forget() { data_ = nullptr, size_ = 0, release_ = std::free; }

  uint8_t* data_ = nullptr;
  size_t size_ = 0;
  void (*release_)(void*) = std::free;
};

// A raster: its rectangle (corner x0, y0, which need not be 0,0, and its size), its pixel kind, and
// storage that begins at the rectangle's top-left pixel with `stride` bytes from row to row.
struct picture {
  int x0 = 0;
  int y0 = 0;
  int width = 0;
  int height = 0;
  pixelKind kind = pixelKind::RGBA;
  size_t stride = 0;
  pixelStore pix;

  bool empty() const { return width <= 0 || height <= 0; }
  const uint8_t* row(int y) const { return pix.data() + static_cast<size_t>(y) * stride; }
  uint8_t* row(int y) { return pix.data() + static_cast<size_t>(y) * stride; }
};

// A new picture of w × h at 0,0 with tightly packed rows, all bytes 0.
picture newPicture(int w, int h, pixelKind kind);

// The same with its bytes unset, for a maker that writes every one of them.
picture newPictureToFill(int w, int h, pixelKind kind);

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

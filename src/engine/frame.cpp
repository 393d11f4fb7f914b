#include "engine/frame.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include <sys/mman.h>

#include "engine/resample.h"

namespace plenko {

namespace {

// A large buffer in the system's large pages where it offers them: a picture near the pixel cap
// would otherwise take hundreds of thousands of page faults, one for every 4 KiB first touched.
void adviseLargePages(void* p, size_t n) {
  constexpr uintptr_t kLarge = uintptr_t{2} << 20;
  const auto begin = (reinterpret_cast<uintptr_t>(p) + kLarge - 1) & ~(kLarge - 1);
  const auto end = (reinterpret_cast<uintptr_t>(p) + n) & ~(kLarge - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

}  // namespace

pixelStore& pixelStore::operator=(pixelStore&& o) noexcept {
  if (this != &o) {
    clear();
    data_ = o.data_, size_ = o.size_, release_ = o.release_;
    o.forget();
  }
  return *this;
}

pixelStore& pixelStore::operator=(std::span<const uint8_t> bytes) {
  pixelStore copy(bytes.size());
  if (!bytes.empty()) std::memcpy(copy.data(), bytes.data(), bytes.size());
  return *this = std::move(copy);
}

pixelStore pixelStore::adopt(uint8_t* p, size_t n, void (*release)(void*)) {
  pixelStore s;
  s.data_ = p, s.size_ = n, s.release_ = release;
  return s;
}

pixelStore pixelStore::zeroed(size_t n) {
  pixelStore s;
  if (n == 0) return s;
  auto* p = static_cast<uint8_t*>(std::calloc(n, 1));
  if (!p) throw std::bad_alloc();
  adviseLargePages(p, n);
  s.data_ = p, s.size_ = n;
  return s;
}

void pixelStore::resize(size_t n) {
  if (n == size_) return;
  if (n == 0) return clear();
  auto* p = static_cast<uint8_t*>(std::malloc(n));
  if (!p) throw std::bad_alloc();
  adviseLargePages(p, n);
  if (size_) std::memcpy(p, data_, std::min(n, size_));
  clear();
  data_ = p, size_ = n;
}

void pixelStore::assign(size_t n, uint8_t v) {
  resize(n);
  if (n) std::memset(data_, v, n);
}

void pixelStore::clear() {
  if (data_) release_(data_);
  forget();
}

bool operator==(const pixelStore& a, const pixelStore& b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size()) == 0);
}

int bytesPerPixel(pixelKind k) {
  switch (k) {
    case pixelKind::RGBA:
    case pixelKind::NRGBA: return 4;
    case pixelKind::NRGBA64: return 8;
    case pixelKind::RGB: return 3;
    case pixelKind::Gray: return 1;
  }
  return 4;
}

namespace {

// A picture of w × h at 0,0 with tightly packed rows and no storage yet.
picture shaped(int w, int h, pixelKind kind) {
  picture p;
  p.width = std::max(w, 0);
  p.height = std::max(h, 0);
  p.kind = kind;
  p.stride = static_cast<size_t>(p.width) * bytesPerPixel(kind);
  return p;
}

}  // namespace

picture newPictureToFill(int w, int h, pixelKind kind) {
  picture p = shaped(w, h, kind);
  p.pix.resize(p.stride * p.height);
  return p;
}

picture newPicture(int w, int h, pixelKind kind) {
  picture p = shaped(w, h, kind);
  p.pix = pixelStore::zeroed(p.stride * p.height);
  return p;
}

namespace {

size_t rgbSize(int w, int h) { return static_cast<size_t>(w) * static_cast<size_t>(h) * 3; }

// Straight 8-bit colour premultiplied the way a 16-bit picture library does it, upper byte kept.
inline uint8_t premul8(uint32_t c, uint32_t a) { return static_cast<uint8_t>((c * a * 257 / 255) >> 8); }

// Straight 16-bit colour premultiplied by 16-bit alpha, upper byte kept.
inline uint8_t premul16(uint32_t c, uint32_t a) { return static_cast<uint8_t>((c * a / 0xffff) >> 8); }

// Channel `c` of the 16-bit pixel at `px`. Rows need not start on an even address (any stride is
// allowed), so the value is copied out rather than read through a uint16_t pointer.
inline uint32_t channel16(const uint8_t* px, int c) {
  uint16_t v;
  std::memcpy(&v, px + 2 * c, sizeof v);
  return v;
}

bool opaque(const picture& p) {
  if (p.kind != pixelKind::RGBA) return p.kind == pixelKind::RGB || p.kind == pixelKind::Gray;
  for (int y = 0; y < p.height; ++y) {
    const uint8_t* s = p.row(y);
    uint8_t all = 255;
    for (int x = 0; x < p.width; ++x) all &= s[4 * x + 3];
    if (all != 255) return false;
  }
  return true;
}

// The picture stretched into `dst` (dstW × dstH, dstPixel bytes per pixel: 3 for RGB, 4 for RGBA).
void stretchInto(const picture& src, uint8_t* dst, int dstW, int dstH, int dstPixel) {
  const resampleTarget out{dst, static_cast<size_t>(dstW) * dstPixel, dstW, dstH, dstPixel};
  switch (src.kind) {
    case pixelKind::RGB: resample8(src.pix.data(), src.stride, src.width, src.height, 3, 3, out); return;
    case pixelKind::RGBA:
      // An opaque page needs no alpha arithmetic: its colour channels carry it all.
      resample8(src.pix.data(), src.stride, src.width, src.height, 4, opaque(src) ? 3 : 4, out);
      return;
    case pixelKind::Gray: resampleGray(src.pix.data(), src.stride, src.width, src.height, out); return;
    case pixelKind::NRGBA: resampleStraight8(src.pix.data(), src.stride, src.width, src.height, out); return;
    case pixelKind::NRGBA64: resampleStraight16(src.pix.data(), src.stride, src.width, src.height, out); return;
  }
}

}  // namespace

PLENKO_KERNEL rgbBytes rgbFromRGBA(const picture& rgba) {
  if (rgba.empty()) return {};
  rgbBytes out(rgbSize(rgba.width, rgba.height));
  uint8_t* o = out.data();
  for (int y = 0; y < rgba.height; ++y) {
    const uint8_t* s = rgba.row(y);
    for (int x = 0; x < rgba.width; ++x, s += 4, o += 3) {
      o[0] = s[0];
      o[1] = s[1];
      o[2] = s[2];
    }
  }
  return out;
}

PLENKO_KERNEL rgbImage toRGBBytes(const picture& pic) {
  rgbImage img{pic.width, pic.height, {}};
  if (pic.empty()) return img;
  switch (pic.kind) {
    case pixelKind::RGBA:
      img.RGB = rgbFromRGBA(pic);  // walks rows by stride, so the corner and padding play no part
      return img;
    case pixelKind::RGB: {
      img.RGB.resize(rgbSize(pic.width, pic.height));
      const size_t rowBytes = rgbSize(pic.width, 1);
      for (int y = 0; y < pic.height; ++y) std::memcpy(img.RGB.data() + y * rowBytes, pic.row(y), rowBytes);
      return img;
    }
    default: break;
  }
  img.RGB.reserve(rgbSize(pic.width, pic.height));
  adviseLargePages(img.RGB.data(), img.RGB.capacity());
  img.RGB.resize(rgbSize(pic.width, pic.height));
  uint8_t* o = img.RGB.data();
  for (int y = 0; y < pic.height; ++y) {
    switch (pic.kind) {
      case pixelKind::Gray: {
        const uint8_t* s = pic.row(y);
        for (int x = 0; x < pic.width; ++x, o += 3) o[0] = o[1] = o[2] = s[x];
        break;
      }
      case pixelKind::NRGBA: {
        const uint8_t* s = pic.row(y);
        for (int x = 0; x < pic.width; ++x, s += 4, o += 3) {
          // Read whole, so that a build that checks every access checks it once; clear and opaque
          // pixels need no division.
          using px4 = uint8_t __attribute__((vector_size(4)));
          const px4 in = loadUnaligned<px4>(s);
          const uint8_t a = in[3];
          o[0] = a == 255 ? in[0] : a == 0 ? 0 : premul8(in[0], a);
          o[1] = a == 255 ? in[1] : a == 0 ? 0 : premul8(in[1], a);
          o[2] = a == 255 ? in[2] : a == 0 ? 0 : premul8(in[2], a);
        }
        break;
      }
      case pixelKind::NRGBA64: {
        const uint8_t* s = pic.row(y);
        for (int x = 0; x < pic.width; ++x, s += 8, o += 3) {
          const uint32_t a = channel16(s, 3);
          o[0] = premul16(channel16(s, 0), a);
          o[1] = premul16(channel16(s, 1), a);
          o[2] = premul16(channel16(s, 2), a);
        }
        break;
      }
      default: break;
    }
  }
  return img;
}

picture stretchCatmullRom(const picture& src, int w, int h) {
  picture out = newPicture(w, h, pixelKind::RGBA);
  if (out.empty() || src.empty()) return out;
  stretchInto(src, out.pix.data(), out.width, out.height, 4);
  return out;
}

rgbBytes fitRGB(const picture& pic, rgbBytes rgb, int w, int h) {
  if (pic.width == w && pic.height == h && !rgb.empty() && rgb.size() == rgbSize(w, h)) return rgb;
  if (w <= 0 || h <= 0) return {};
  rgbBytes out(rgbSize(w, h), 0);
  if (!pic.empty()) stretchInto(pic, out.data(), w, h, 3);
  return out;
}

rgbBytes stretchRGB(std::span<const uint8_t> rgb, int srcW, int srcH, int dstW, int dstH) {
  if (dstW <= 0 || dstH <= 0) return {};
  rgbBytes out(rgbSize(dstW, dstH), 0);
  if (srcW <= 0 || srcH <= 0 || rgb.size() < rgbSize(srcW, srcH)) return out;
  resample8(rgb.data(), rgbSize(srcW, 1), srcW, srcH, 3, 3,
            resampleTarget{out.data(), rgbSize(dstW, 1), dstW, dstH, 3});
  return out;
}

}  // namespace plenko

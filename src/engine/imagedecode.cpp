// Picture decoding: PNG, JPEG, GIF and BMP with stb_image, TIFF with libtiff, WebP with libwebp.
// The format is recognised from the file's first bytes only.
#include <fcntl.h>
#include <tiffio.h>
#include <webp/decode.h>
#include <webp/demux.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "core/error.h"
#include "core/fdio.h"
#include "core/fileio.h"
#include "core/runlog.h"
#include "core/util.h"
#include "engine/imagedecode.h"
#include "engine/pngchunks.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_ONLY_GIF
#define STBI_ONLY_BMP
#define STBI_NO_STDIO
#include "stb_image.h"
#pragma GCC diagnostic pop

namespace plenko {

namespace {

using bytes = std::string;

// Owners of what the decoding libraries hand out.
struct stbFree {
  void operator()(void* px) const { stbi_image_free(px); }
};
struct tiffFree {
  void operator()(TIFF* t) const { TIFFClose(t); }
  void operator()(TIFFOpenOptions* o) const { TIFFOpenOptionsFree(o); }
};
struct webpFree {
  void operator()(uint8_t* px) const { WebPFree(px); }
  void operator()(WebPAnimDecoder* d) const { WebPAnimDecoderDelete(d); }
};

enum class imageFormat { png, jpeg, gif, bmp, tiff, webp, unknown };

imageFormat sniff(const bytes& b) {
  auto starts = [&](std::string_view magic, size_t at = 0) {
    return b.size() >= at + magic.size() && std::string_view(b).substr(at, magic.size()) == magic;
  };
  if (starts("\x89PNG\r\n\x1a\n")) return imageFormat::png;
  if (starts("\xff\xd8")) return imageFormat::jpeg;
  if (starts("GIF87a") || starts("GIF89a")) return imageFormat::gif;
  if (starts("BM")) return imageFormat::bmp;
  if (starts(std::string_view("II*\0", 4)) || starts(std::string_view("MM\0*", 4))) return imageFormat::tiff;
  if (starts("RIFF") && starts("WEBPVP8", 8)) return imageFormat::webp;
  return imageFormat::unknown;
}

picture fromRows(int w, int h, pixelKind kind, const uint8_t* data) {
  picture p = newPicture(w, h, kind);
  std::memcpy(p.pix.data(), data, p.pix.size());
  return p;
}

// The stb_image of this system builds a JPEG Huffman table from the code counts of a DHT segment
// without checking that they add up to at most 256, the size of its tables: a damaged file writes
// past them. Each DHT table is read here the way stb reads it, and a file with an oversized one is
// refused before stb sees it. stb reads every byte past the end of the file as 0, and reads a whole
// table whenever the segment has a byte left, so a table cut by the end of the file counts the codes
// that are there. Other segments are skipped by their length, entropy-coded data byte by byte up to
// the next marker.
bool jpegTablesFit(const bytes& b) {
  auto at = [&](size_t i) { return i < b.size() ? static_cast<uint8_t>(b[i]) : uint8_t{0}; };
  size_t i = 2;  // after SOI
  while (i + 4 <= b.size()) {
    if (at(i) != 0xFF || at(i + 1) == 0xFF) {  // entropy-coded data, or fill before a marker
      ++i;
      continue;
    }
    const uint8_t m = at(i + 1);
    if (m == 0x00 || m == 0x01 || (m >= 0xD0 && m <= 0xD9)) {  // stuffed byte and markers without length
      i += 2;
      continue;
    }
    const size_t len = static_cast<size_t>(at(i + 2)) << 8 | at(i + 3);
    if (m == 0xC4) {
      size_t pos = i + 4;
      for (long left = static_cast<long>(len) - 2; left > 0 && pos < b.size();) {
        size_t codes = 0;
        for (size_t k = 1; k <= 16; ++k) codes += at(pos + k);
        if (codes > 256) return false;
        pos += 17 + codes;
        left -= static_cast<long>(17 + codes);
      }
    }
    i += 2 + len;
  }
  return true;
}

// Decoding takes memory in proportion to the pixels a header declares, whatever the file's size.
// A BMP stored top down declares a negative height, so the cap holds for the sizes without their
// signs; a side that no int holds (a height of INT_MIN) counts as too many pixels whatever the other.
Result<void> pixelsFit(const char* format, int64_t w, int64_t h) {
  w = w < 0 ? -w : w;
  h = h < 0 ? -h : h;
  if (w * h > kMaxPicturePixels || w > INT32_MAX || h > INT32_MAX) {
    return fail("%s: too many pixels (%dx%d)", format, w, h);
  }
  return {};
}

// The header reader and the loader of one stb format. stbi_info and stbi_load would try every
// format in turn: a test of another format (PNG's comes first) sets the failure reason, and a
// loader that then fails without a reason of its own would leave that one. Calling the file's own
// keeps its reason.
struct stbFormat {
  const char* name;
  int (*info)(stbi__context*, int*, int*, int*);
  void* (*load)(stbi__context*, int*, int*, int*, int, stbi__result_info*);
};
const stbFormat kPNG{"png", stbi__png_info, stbi__png_load};
const stbFormat kJPEG{"jpeg", stbi__jpeg_info, stbi__jpeg_load};
const stbFormat kGIF{"gif", stbi__gif_info, stbi__gif_load};
const stbFormat kBMP{"bmp", stbi__bmp_info, stbi__bmp_load};

// The failure of a stb call made after the reason was cleared: the decoder's reason, or a plain
// one where the decoder gives none (a segment whose tables do not fill its length, for one).
Result<picture> stbFailure(const stbFormat& f) {
  const char* why = stbi_failure_reason();
  return fail("%s: %s", f.name, why ? why : "invalid format");
}

Result<picture> decodeStb(const bytes& b, const stbFormat& f) {
  const auto* data = reinterpret_cast<const stbi_uc*>(b.data());
  const int len = b.size() > INT32_MAX ? INT32_MAX : static_cast<int>(b.size());
  int w = 0, h = 0, n = 0;
  stbi__context ctx;
  stbi__start_mem(&ctx, data, len);
  stbi__g_failure_reason = nullptr;
  if (!f.info(&ctx, &w, &h, &n)) return stbFailure(f);
  if (auto fits = pixelsFit(f.name, w, h); !fits) return std::unexpected(fits.error());
  if (&f == &kPNG && stbi_is_16_bit_from_memory(data, len)) {
    stbi__g_failure_reason = nullptr;
    const std::unique_ptr<stbi_us, stbFree> px(stbi_load_16_from_memory(data, len, &w, &h, &n, 4));
    if (!px) return stbFailure(f);
    return fromRows(w, h, pixelKind::NRGBA64, reinterpret_cast<const uint8_t*>(px.get()));
  }
  // Gray and colour keep their layout; gray with alpha is widened to straight RGBA. Every format
  // here gives 8-bit samples now that a 16-bit PNG took its own way.
  const int want = n == 2 ? 4 : n;
  stbi__start_mem(&ctx, data, len);
  stbi__result_info ri{};
  ri.bits_per_channel = 8;
  stbi__g_failure_reason = nullptr;
  // A GIF gives its first frame.
  const std::unique_ptr<stbi_uc, stbFree> px(static_cast<stbi_uc*>(f.load(&ctx, &w, &h, &n, want, &ri)));
  if (!px) return stbFailure(f);
  const pixelKind kind = want == 1 ? pixelKind::Gray : want == 3 ? pixelKind::RGB : pixelKind::NRGBA;
  return fromRows(w, h, kind, px.get());
}

// libtiff reads from memory through these.
struct memFile {
  const bytes* b;
  toff_t pos = 0;
};
tmsize_t memRead(thandle_t h, void* buf, tmsize_t size) {
  auto* f = static_cast<memFile*>(h);
  const toff_t left = f->pos < f->b->size() ? f->b->size() - f->pos : 0;
  const tmsize_t n = static_cast<tmsize_t>(std::min<toff_t>(left, static_cast<toff_t>(size)));
  std::memcpy(buf, f->b->data() + f->pos, n);
  f->pos += n;
  return n;
}
tmsize_t memWrite(thandle_t, void*, tmsize_t) { return -1; }
toff_t memSeek(thandle_t h, toff_t off, int whence) {
  auto* f = static_cast<memFile*>(h);
  const toff_t base = whence == SEEK_CUR ? f->pos : whence == SEEK_END ? f->b->size() : 0;
  f->pos = base + off;
  return f->pos;
}
int memClose(thandle_t) { return 0; }
toff_t memSize(thandle_t h) { return static_cast<memFile*>(h)->b->size(); }
int memMap(thandle_t, void**, toff_t*) { return 0; }
void memUnmap(thandle_t, void*, toff_t) {}

int keepTiffError(TIFF*, void* user, const char* module, const char* fmt, va_list ap) {
  auto* text = static_cast<std::string*>(user);
  if (text->empty()) {
    char buf[512];
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    *text = module && *module ? std::string(module) + ": " + buf : std::string(buf);
  }
  return 1;
}
int dropTiffWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

Result<picture> decodeTiff(const bytes& b) {
  std::string why;
  const std::unique_ptr<TIFFOpenOptions, tiffFree> opts(TIFFOpenOptionsAlloc());
  TIFFOpenOptionsSetErrorHandlerExtR(opts.get(), keepTiffError, &why);
  TIFFOpenOptionsSetWarningHandlerExtR(opts.get(), dropTiffWarning, nullptr);
  memFile mf{&b};
  std::unique_ptr<TIFF, tiffFree> tif(TIFFClientOpenExt("picture", "rm", &mf, memRead, memWrite, memSeek, memClose,
                                                        memSize, memMap, memUnmap, opts.get()));
  if (!tif) return fail("tiff: %s", why.empty() ? "cannot open" : why);
  uint32_t w = 0, h = 0;
  TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &h);
  if (w == 0 || h == 0 || w > INT32_MAX / 4 || h > INT32_MAX / 4) {
    return fail("tiff: invalid image size %dx%d", w, h);
  }
  if (auto fits = pixelsFit("tiff", w, h); !fits) return std::unexpected(fits.error());
  std::vector<uint32_t> raster(static_cast<size_t>(w) * h);
  // Packed ABGR words, top row first, colour premultiplied by alpha.
  const int ok = TIFFReadRGBAImageOriented(tif.get(), w, h, raster.data(), ORIENTATION_TOPLEFT, 0);
  tif.reset();  // read whole: the reader's memory goes before the picture is made
  if (!ok) return fail("tiff: %s", why.empty() ? "cannot read image" : why);
  picture p = newPicture(static_cast<int>(w), static_cast<int>(h), pixelKind::RGBA);
  uint8_t* o = p.pix.data();
  for (uint32_t v : raster) {
    *o++ = static_cast<uint8_t>(TIFFGetR(v));
    *o++ = static_cast<uint8_t>(TIFFGetG(v));
    *o++ = static_cast<uint8_t>(TIFFGetB(v));
    *o++ = static_cast<uint8_t>(TIFFGetA(v));
  }
  return p;
}

Result<picture> decodeWebP(const bytes& b) {
  const auto* data = reinterpret_cast<const uint8_t*>(b.data());
  WebPBitstreamFeatures f;
  if (WebPGetFeatures(data, b.size(), &f) != VP8_STATUS_OK) return fail("webp: invalid format");
  // The size of the canvas of an animation, which its decoder clears whole.
  if (auto fits = pixelsFit("webp", f.width, f.height); !fits) return std::unexpected(fits.error());
  if (f.has_animation) {
    WebPAnimDecoderOptions opts;
    WebPAnimDecoderOptionsInit(&opts);
    opts.color_mode = MODE_RGBA;
    const WebPData wd{data, b.size()};
    const std::unique_ptr<WebPAnimDecoder, webpFree> dec(WebPAnimDecoderNew(&wd, &opts));
    if (!dec) return fail("webp: invalid animation");
    WebPAnimInfo info;
    uint8_t* frame = nullptr;  // the decoder's own buffer
    int ts = 0;
    if (!WebPAnimDecoderGetInfo(dec.get(), &info) || !WebPAnimDecoderGetNext(dec.get(), &frame, &ts)) {
      return fail("webp: cannot decode first frame");
    }
    return fromRows(static_cast<int>(info.canvas_width), static_cast<int>(info.canvas_height), pixelKind::NRGBA, frame);
  }
  int w = 0, h = 0;
  const std::unique_ptr<uint8_t, webpFree> px(f.has_alpha ? WebPDecodeRGBA(data, b.size(), &w, &h)
                                                          : WebPDecodeRGB(data, b.size(), &w, &h));
  if (!px) return fail("webp: cannot decode");
  return fromRows(w, h, f.has_alpha ? pixelKind::NRGBA : pixelKind::RGB, px.get());
}

Result<picture> decodeBytes(const bytes& b) {
  switch (sniff(b)) {
    case imageFormat::png: return decodeStb(withoutEmptyIDAT(b), kPNG);
    case imageFormat::jpeg:
      if (!jpegTablesFit(b)) return fail("jpeg: bad Huffman table");
      return decodeStb(b, kJPEG);
    case imageFormat::gif: return decodeStb(b, kGIF);
    case imageFormat::bmp: return decodeStb(b, kBMP);
    case imageFormat::tiff: return decodeTiff(b);
    case imageFormat::webp: return decodeWebP(b);
    case imageFormat::unknown: break;
  }
  return fail("image: unknown format");
}

}  // namespace

std::optional<picture> decodeImage(const std::string& path) {
  if (isDir(path)) return std::nullopt;  // a folder opens on this system but is no file to read
  Result<picture> pic = fail("image: cannot read file");
  try {
    const std::optional<bytes> b = readFile(path);
    // A file that does not open is passed over quietly; one that opens but cannot be read is a
    // failed decode, with its own reason. The look never waits: a pipe opens at once here.
    if (!b && !ownedFd{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)}) return std::nullopt;
    if (b) pic = decodeBytes(*b);
  } catch (const std::bad_alloc&) {
    pic = fail("image: out of memory");
  }
  if (!pic) {
    logf("[图片] 解码失败: %s (%v)", path, pic.error());
    return std::nullopt;
  }
  return std::move(*pic);
}

}  // namespace plenko

// Picture decoding: PNG with libpng, JPEG, GIF and BMP with stb_image, TIFF with libtiff, WebP with
// libwebp. The format is recognised from the file's first bytes only. Each decoder writes into the
// picture itself, or hands over its own buffer, so the decoded pixels are held once.
#include <fcntl.h>
#include <png.h>
#include <tiffio.h>
#include <webp/decode.h>
#include <webp/demux.h>

#include <bit>
#include <csetjmp>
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

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wunused-parameter"  // a format test that only PNG uses
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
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
  void operator()(WebPDemuxer* d) const { WebPDemuxDelete(d); }
  void operator()(WebPIterator* it) const { WebPDemuxReleaseIterator(it); }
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

// A picture that takes over a decoder's buffer of w × h pixels of `kind`.
picture adoptRows(int w, int h, pixelKind kind, uint8_t* data, void (*release)(void*)) {
  picture p;
  p.width = w;
  p.height = h;
  p.kind = kind;
  p.stride = static_cast<size_t>(w) * bytesPerPixel(kind);
  p.pix = pixelStore::adopt(data, p.stride * static_cast<size_t>(h), release);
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
// format in turn: a test of another format sets the failure reason, and a
// loader that then fails without a reason of its own would leave that one. Calling the file's own
// keeps its reason.
struct stbFormat {
  const char* name;
  int (*info)(stbi__context*, int*, int*, int*);
  void* (*load)(stbi__context*, int*, int*, int*, int, stbi__result_info*);
};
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
  // Gray and colour keep their layout; gray with alpha is widened to straight RGBA. Every format
  // here gives 8-bit samples.
  const int want = n == 2 ? 4 : n;
  stbi__start_mem(&ctx, data, len);
  stbi__result_info ri{};
  ri.bits_per_channel = 8;
  stbi__g_failure_reason = nullptr;
  // A GIF gives its first frame.
  std::unique_ptr<stbi_uc, stbFree> px(static_cast<stbi_uc*>(f.load(&ctx, &w, &h, &n, want, &ri)));
  if (!px) return stbFailure(f);
  const pixelKind kind = want == 1 ? pixelKind::Gray : want == 3 ? pixelKind::RGB : pixelKind::NRGBA;
  return adoptRows(w, h, kind, px.release(), stbi_image_free);
}

// libpng reads from memory through this, and leaves the reason of a failure here. Its errors jump
// back to where the functions below set their jump points: nothing between owns anything.
struct pngSource {
  const bytes* b;
  size_t pos = 0;
  char why[200] = "";
};

void pngRead(png_structp png, png_bytep out, size_t n) {
  auto* src = static_cast<pngSource*>(png_get_io_ptr(png));
  if (src->b->size() - src->pos < n) png_error(png, "unexpected end of file");
  std::memcpy(out, src->b->data() + src->pos, n);
  src->pos += n;
}
[[noreturn]] void pngFail(png_structp png, png_const_charp why) {
  auto* src = static_cast<pngSource*>(png_get_error_ptr(png));
  std::snprintf(src->why, sizeof src->why, "%s", why);
  png_longjmp(png, 1);
}
void pngWarn(png_structp, png_const_charp) {}

struct pngHeader {
  png_uint_32 w = 0, h = 0;
  int depth = 0, colour = 0, interlace = 0;
  bool trns = false;
};

// Whether a tRNS chunk gives alpha: for a palette and in 16-bit files. An 8-bit gray or colour
// file keeps its own channels, as pictures have always been read.
bool pngTransparency(const pngHeader& hd) { return hd.trns && (hd.colour == PNG_COLOR_TYPE_PALETTE || hd.depth == 16); }

bool readPngHeader(png_structp png, png_infop info, pngHeader& hd) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_info(png, info);
  png_get_IHDR(png, info, &hd.w, &hd.h, &hd.depth, &hd.colour, &hd.interlace, nullptr, nullptr);
  hd.trns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  return true;
}

// Sets the conversions to `kind` and reads every row (each pass of an interlaced file) straight
// into the picture, then the file to its end.
bool readPngRows(png_structp png, png_infop info, const pngHeader& hd, picture& p) {
  if (setjmp(png_jmpbuf(png))) return false;
  if (hd.colour == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (hd.colour == PNG_COLOR_TYPE_GRAY && hd.depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (pngTransparency(hd)) png_set_tRNS_to_alpha(png);
  if (p.kind == pixelKind::NRGBA || p.kind == pixelKind::NRGBA64) {
    if (!(hd.colour & PNG_COLOR_MASK_COLOR)) png_set_gray_to_rgb(png);
    if (!(hd.colour & PNG_COLOR_MASK_ALPHA) && !pngTransparency(hd)) png_set_filler(png, 0xffff, PNG_FILLER_AFTER);
  }
  if (hd.depth == 16 && std::endian::native == std::endian::little) png_set_swap(png);
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != p.stride) png_error(png, "unexpected row size");
  for (int pass = 0; pass < passes; ++pass) {
    for (int y = 0; y < p.height; ++y) png_read_row(png, p.row(y), nullptr);
  }
  png_read_end(png, nullptr);
  return true;
}

// Samples as the pictures hold them: 16-bit files as straight 16-bit RGBA; 8-bit gray and colour
// (a palette without transparency among them) as they are; the others as straight 8-bit RGBA.
// Sums and checksums are not checked: a damaged but readable file shows what it holds.
Result<picture> decodePng(const bytes& b) {
  struct reader {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~reader() {
      if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    }
  } r;
  pngSource src{&b};
  r.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &src, pngFail, pngWarn);
  if (!r.png || !(r.info = png_create_info_struct(r.png))) return fail("png: out of memory");
  png_set_read_fn(r.png, &src, pngRead);
  png_set_user_limits(r.png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);  // the pixel cap decides
  png_set_crc_action(r.png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
  png_set_option(r.png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
  png_set_benign_errors(r.png, 1);
  pngHeader hd;
  if (!readPngHeader(r.png, r.info, hd)) return fail("png: %s", src.why);
  if (auto fits = pixelsFit("png", hd.w, hd.h); !fits) return std::unexpected(fits.error());
  const bool alpha = pngTransparency(hd) || (hd.colour & PNG_COLOR_MASK_ALPHA);
  const pixelKind kind = hd.depth == 16                     ? pixelKind::NRGBA64
                         : alpha                            ? pixelKind::NRGBA
                         : hd.colour & PNG_COLOR_MASK_COLOR ? pixelKind::RGB
                                                            : pixelKind::Gray;
  picture p = newPictureToFill(static_cast<int>(hd.w), static_cast<int>(hd.h), kind);
  if (!readPngRows(r.png, r.info, hd, p)) return fail("png: %s", src.why);
  return p;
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
  // Packed ABGR words, top row first, colour premultiplied by alpha: in memory on this byte
  // order, R, G, B, A, as the picture holds them. The words are read into the picture itself.
  picture p = newPictureToFill(static_cast<int>(w), static_cast<int>(h), pixelKind::RGBA);
  auto* raster = reinterpret_cast<uint32_t*>(p.pix.data());  // malloc'd, so aligned for words
  const int ok = TIFFReadRGBAImageOriented(tif.get(), w, h, raster, ORIENTATION_TOPLEFT, 0);
  tif.reset();
  if (!ok) return fail("tiff: %s", why.empty() ? "cannot read image" : why);
  if constexpr (std::endian::native != std::endian::little) {
    for (size_t i = 0, n = static_cast<size_t>(w) * h; i < n; ++i) {
      const uint32_t v = raster[i];
      uint8_t* o = p.pix.data() + 4 * i;
      o[0] = static_cast<uint8_t>(TIFFGetR(v));
      o[1] = static_cast<uint8_t>(TIFFGetG(v));
      o[2] = static_cast<uint8_t>(TIFFGetB(v));
      o[3] = static_cast<uint8_t>(TIFFGetA(v));
    }
  }
  return p;
}

// The first frame of an animation as an animation decoder shows it: a canvas clear to transparent
// black with the frame decoded into its rectangle. The frame is decoded into the picture itself,
// so no canvas of the decoder's own is made beside it.
Result<picture> decodeWebPFirstFrame(const uint8_t* data, size_t size) {
  const WebPData wd{data, size};
  const std::unique_ptr<WebPDemuxer, webpFree> demux(WebPDemux(&wd));
  if (!demux) return fail("webp: invalid animation");
  const auto cw = static_cast<int>(WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_WIDTH));
  const auto ch = static_cast<int>(WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_HEIGHT));
  WebPIterator it;
  if (!WebPDemuxGetFrame(demux.get(), 1, &it)) return fail("webp: cannot decode first frame");
  const std::unique_ptr<WebPIterator, webpFree> itOwner(&it);
  // The demuxer keeps every frame inside the canvas.
  if (it.x_offset < 0 || it.y_offset < 0 || it.width <= 0 || it.height <= 0 || it.x_offset + it.width > cw ||
      it.y_offset + it.height > ch) {
    return fail("webp: cannot decode first frame");
  }
  // The canvas is clear where the frame does not cover it; where nothing is written it takes no memory.
  picture p = newPicture(cw, ch, pixelKind::NRGBA);
  const size_t left = static_cast<size_t>(it.x_offset) * 4, inside = static_cast<size_t>(it.width) * 4;
  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config)) return fail("webp: cannot decode first frame");
  config.output.colorspace = MODE_RGBA;
  config.output.is_external_memory = 1;
  config.output.u.RGBA.rgba = p.row(it.y_offset) + left;
  config.output.u.RGBA.stride = static_cast<int>(p.stride);
  config.output.u.RGBA.size = p.stride * static_cast<size_t>(it.height - 1) + inside;
  const VP8StatusCode st = WebPDecode(it.fragment.bytes, it.fragment.size, &config);
  WebPFreeDecBuffer(&config.output);
  if (st != VP8_STATUS_OK) return fail("webp: cannot decode first frame");
  return p;
}

Result<picture> decodeWebP(const bytes& b) {
  const auto* data = reinterpret_cast<const uint8_t*>(b.data());
  WebPBitstreamFeatures f;
  if (WebPGetFeatures(data, b.size(), &f) != VP8_STATUS_OK) return fail("webp: invalid format");
  // The size of the canvas of an animation, which its first frame is shown on.
  if (auto fits = pixelsFit("webp", f.width, f.height); !fits) return std::unexpected(fits.error());
  if (f.has_animation) return decodeWebPFirstFrame(data, b.size());
  picture p = newPictureToFill(f.width, f.height, f.has_alpha ? pixelKind::NRGBA : pixelKind::RGB);
  const bool ok = f.has_alpha
                      ? WebPDecodeRGBAInto(data, b.size(), p.pix.data(), p.pix.size(), static_cast<int>(p.stride))
                      : WebPDecodeRGBInto(data, b.size(), p.pix.data(), p.pix.size(), static_cast<int>(p.stride));
  if (!ok) return fail("webp: cannot decode");
  return p;
}

Result<picture> decodeBytes(const bytes& b) {
  switch (sniff(b)) {
    case imageFormat::png: return decodePng(b);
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

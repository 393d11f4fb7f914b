/*
 * Writes picture fixtures to disk in PNG, JPEG, BMP, GIF, TIFF and WebP, mostly from straight RGBA
 * pixels held in rgbaPixels. The plain PNG writers build the file by hand: each row gets filter
 * byte zero, the rows are deflated with zlib and framed in CRC-checked chunks. writePNGLayout goes
 * through libpng instead, for interlacing and sub-byte or 16-bit samples. JPEG and BMP are encoded
 * by stb_image_write into a string, TIFF and WebP through libtiff and libwebp, whose handles are
 * released by small owner types. GIF is written by hand around a literal-only LZW stream, and most
 * writers end in put, which throws when the file cannot be written.
 */
#include "support/picturemaker.h"

#include <png.h>
#include <tiffio.h>
#include <webp/encode.h>
#include <webp/mux.h>
#include <zlib.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <stdexcept>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include "stb_image_write.h"
#pragma GCC diagnostic pop

namespace plenko::testing {

namespace {

// Owners of what the encoding libraries hand out.
struct tiffFree {
  void operator()(TIFF* t) const { TIFFClose(t); }
};
// Two overloads let one deleter type serve both encoded byte buffers and animation encoders held
// in unique_ptr.
struct webpFree {
  void operator()(uint8_t* bytes) const { WebPFree(bytes); }
  void operator()(WebPAnimEncoder* enc) const { WebPAnimEncoderDelete(enc); }
};
// A picture of libwebp's, cleared when its owner goes.
struct webpPicture {
  WebPPicture pic;
  webpPicture() { WebPPictureInit(&pic); }
  ~webpPicture() { WebPPictureFree(&pic); }
  webpPicture(const webpPicture&) = delete;
  webpPicture& operator=(const webpPicture&) = delete;
};
// Encoded bytes of libwebp's, cleared when their owner goes.
struct webpData {
  WebPData data;
  webpData() { WebPDataInit(&data); }
  ~webpData() { WebPDataClear(&data); }
  webpData(const webpData&) = delete;
  webpData& operator=(const webpData&) = delete;
};

// Truncates any existing file; checking the stream after write catches a failed open as well as a
// short write, since writing to an unopened stream sets failbit.
void put(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!f) throw std::runtime_error("cannot write " + path);
}

// Big-endian, as PNG lengths, dimensions and CRCs are stored; 13 appends 00 00 00 0D.
void be32(std::string& s, uint32_t v) {
  for (int sh = 24; sh >= 0; sh -= 8) s += static_cast<char>((v >> sh) & 0xff);
}
// Little-endian low 16 bits, as GIF and BMP store them; 300 appends 2C 01.
void le16(std::string& s, unsigned v) {
  s += static_cast<char>(v & 0xff);
  s += static_cast<char>((v >> 8) & 0xff);
}

void chunk(std::string& png, const char* type, const std::string& data) {
  be32(png, static_cast<uint32_t>(data.size()));
  // The CRC covers the chunk type and data but not the length, so the four type bytes are joined
  // to the data before crc32.
  const std::string body = std::string(type, 4) + data;
  png += body;
  be32(png, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size())));
}

// A PNG from raw rows (without filter bytes), colour type and bit depth as given.
void pngFile(const std::string& path, int w, int h, int depth, int colorType, const std::string& rows,
             const std::string& plte = {}, const std::string& trns = {}) {
  // The row width is taken from the total, so rows must hold h rows of equal size; a 3 × 2 RGB
  // image is 18 bytes, 9 per row.
  const size_t rowBytes = rows.size() / h;
  std::string raw;
  // Each row is prefixed with filter type 0 (None), so its bytes enter the zlib stream unchanged.
  for (int y = 0; y < h; ++y) raw += '\0' + rows.substr(y * rowBytes, rowBytes);
  // compressBound gives the worst-case size; the buffer is then cut to the length compress
  // reports.
  uLongf zlen = compressBound(raw.size());
  std::string z(zlen, '\0');
  compress(reinterpret_cast<Bytef*>(z.data()), &zlen, reinterpret_cast<const Bytef*>(raw.data()), raw.size());
  z.resize(zlen);
  std::string png = "\x89PNG\r\n\x1a\n";
  std::string ihdr;
  be32(ihdr, w);
  be32(ihdr, h);
  ihdr += static_cast<char>(depth);
  ihdr += static_cast<char>(colorType);
  // Compression, filter and interlace methods all 0: deflate, adaptive filtering, no interlacing.
  ihdr += std::string(3, '\0');
  chunk(png, "IHDR", ihdr);
  // PLTE must come before tRNS and both before IDAT, which is the order written here.
  if (!plte.empty()) chunk(png, "PLTE", plte);
  if (!trns.empty()) chunk(png, "tRNS", trns);
  chunk(png, "IDAT", z);
  chunk(png, "IEND", "");
  put(path, png);
}

// stb_image_write callback: each piece of output is appended to the string passed as the context.
void stbiToString(void* ctx, void* data, int size) {
  static_cast<std::string*>(ctx)->append(static_cast<const char*>(data), size);
}

// Literal-only LZW: every pixel its own code, a clear code before the table would widen the codes.
std::string gifLZW(const std::vector<uint8_t>& idx) {
  // With a minimum code size of 8 the clear code is 256 and the end code 257, so codes start 9
  // bits wide.
  const int minCode = 8, clear = 256, end = 257, width = 9;
  std::string out;
  uint32_t acc = 0;
  int bits = 0;
  // Codes are packed least significant bit first, as GIF requires; whole bytes leave acc as soon
  // as eight bits have gathered.
  auto emit = [&](int code) {
    acc |= static_cast<uint32_t>(code) << bits;
    bits += width;
    while (bits >= 8) {
      out += static_cast<char>(acc & 0xff);
      acc >>= 8;
      bits -= 8;
    }
  };
  emit(clear);
  int sinceClear = 0;
  for (uint8_t v : idx) {
    // The decoder adds one table entry for each code after the first; 254 literals after a clear
    // take the next code from 258 to 511, the last 9-bit code, so clearing here keeps every code 9
    // bits wide.
    if (sinceClear == (1 << minCode) - 2) {
      emit(clear);
      sinceClear = 0;
    }
    emit(v);
    ++sinceClear;
  }
  emit(end);
  // Flushes the last partial byte, its unused high bits zero.
  if (bits > 0) out += static_cast<char>(acc & 0xff);
  std::string blocks;
  // Image data is the minimum code size, then the stream in sub-blocks of at most 255 bytes each
  // led by its length, then a zero-length block.
  blocks += static_cast<char>(minCode);
  for (size_t i = 0; i < out.size(); i += 255) {
    const std::string part = out.substr(i, 255);
    blocks += static_cast<char>(part.size());
    blocks += part;
  }
  blocks += '\0';
  return blocks;
}

}  // namespace

rgbaPixels::rgbaPixels(int width, int height, std::array<uint8_t, 4> fill) : w(width), h(height) {
  px.resize(static_cast<size_t>(w) * h * 4);
  for (size_t i = 0; i < px.size(); i += 4) std::memcpy(&px[i], fill.data(), 4);
}

void rgbaPixels::set(int x, int y, std::array<uint8_t, 4> v) { std::memcpy(at(x, y), v.data(), 4); }

void writePNG(const std::string& path, const rgbaPixels& img, int channels) {
  // Colour type by channel count: 1 gray (0), 2 gray + alpha (4), 3 RGB (2), 4 RGBA (6); entry 0
  // is unused.
  static const int colorType[] = {0, 0, 4, 2, 6};
  std::string rows;
  for (size_t i = 0; i < img.px.size(); i += 4) {
    // Gray takes R and, with two channels, A as alpha; G and B are dropped.
    if (channels == 1 || channels == 2) {
      rows += static_cast<char>(img.px[i]);
      if (channels == 2) rows += static_cast<char>(img.px[i + 3]);
    } else {
      // RGB or RGBA are simply the first three or four bytes of each RGBA pixel.
      rows.append(reinterpret_cast<const char*>(&img.px[i]), channels);
    }
  }
  pngFile(path, img.w, img.h, 8, colorType[channels], rows);
}

void writePNG16(const std::string& path, const rgbaPixels& img) {
  std::string rows;
  for (uint8_t v : img.px) {
    rows += static_cast<char>(v);  // v × 257 has the same high and low byte
    rows += static_cast<char>(v);
  }
  // Colour type 6 at depth 16 gives eight bytes per pixel, which pngFile recovers as rows.size() /
  // h.
  pngFile(path, img.w, img.h, 16, 6, rows);
}

void writePalettePNG(const std::string& path, int w, int h, const std::vector<uint8_t>& index,
                     const std::vector<std::array<uint8_t, 4>>& palette) {
  std::string plte, trns;
  // Each palette entry's RGB goes to PLTE and its alpha to tRNS, so tRNS always has as many
  // entries as the palette, even when all are opaque.
  for (const auto& e : palette) {
    plte.append(reinterpret_cast<const char*>(e.data()), 3);
    trns += static_cast<char>(e[3]);
  }
  // Index bytes serve directly as rows: one byte per pixel at depth 8.
  pngFile(path, w, h, 8, 3, std::string(index.begin(), index.end()), plte, trns);
}

void writeJPEG(const std::string& path, const rgbaPixels& img, int quality) {
  std::string out;
  if (!stbi_write_jpg_to_func(stbiToString, &out, img.w, img.h, 4, img.px.data(), quality))
    throw std::runtime_error("jpeg encode failed");
  put(path, out);
}

void writeBMP(const std::string& path, const rgbaPixels& img) {
  std::vector<uint8_t> rgb;
  // Alpha is dropped so that stb writes a 24-bit BMP.
  for (size_t i = 0; i < img.px.size(); i += 4) rgb.insert(rgb.end(), &img.px[i], &img.px[i] + 3);
  std::string out;
  if (!stbi_write_bmp_to_func(stbiToString, &out, img.w, img.h, 3, rgb.data()))
    throw std::runtime_error("bmp encode failed");
  put(path, out);
}

std::string bmpHeader(int32_t w, int32_t h) {
  std::string b = "BM";
  // Each 32-bit field is written as two little-endian halves, low half first.
  auto le32 = [&](uint32_t v) {
    le16(b, v & 0xffff);
    le16(b, v >> 16);
  };
  le32(54);  // file size
  le32(0);   // reserved
  le32(54);  // offset of the pixels
  le32(40);  // size of the info header
  // A negative height cast to unsigned keeps its two's-complement bytes, which is how BMP stores a
  // top-down image.
  le32(static_cast<uint32_t>(w));
  le32(static_cast<uint32_t>(h));
  le16(b, 1);                           // planes
  le16(b, 24);                          // bits per pixel
  for (int k = 0; k < 6; ++k) le32(0);  // no compression, image size, resolutions, colours
  return b;
}

void writeGIF(const std::string& path, int w, int h, const std::vector<std::vector<uint8_t>>& frames,
              const std::vector<std::array<uint8_t, 3>>& palette, int transparent) {
  std::string g = "GIF89a";
  le16(g, w);
  le16(g, h);
  // 0xF7 sets the global table flag, a colour resolution of 8 bits and a table size field of 7,
  // meaning 2^(7+1) = 256 entries.
  g += static_cast<char>(0xF7);  // global colour table of 256 entries
  // Background colour index 0, then pixel aspect ratio 0 (none given).
  g += '\0';
  g += '\0';
  for (int i = 0; i < 256; ++i) {
    // Entries past the given palette are filled with black, so the table always has its 256
    // entries.
    const std::array<uint8_t, 3> c = i < static_cast<int>(palette.size()) ? palette[i] : std::array<uint8_t, 3>{};
    g.append(reinterpret_cast<const char*>(c.data()), 3);
  }
  if (frames.size() > 1) {  // loop forever
    // NETSCAPE2.0 application extension: a 3-byte sub-block with id 1 and a 16-bit loop count,
    // where 0 means loop forever.
    g += "\x21\xFF\x0BNETSCAPE2.0\x03\x01";
    le16(g, 0);
    g += '\0';
  }
  for (const auto& f : frames) {
    // Graphic control extension with a 4-byte block: flags, delay, transparent index, then the
    // block terminator.
    g += "\x21\xF9\x04";
    // 0x08 is disposal method 2 (restore to background) in bits 2 to 4; 0x01 sets the transparency
    // flag.
    g += static_cast<char>(transparent >= 0 ? 0x09 : 0x08);  // dispose to background (+ transparency)
    // Delay in hundredths of a second: 10 means 100 ms per frame.
    le16(g, 10);
    g += static_cast<char>(transparent >= 0 ? transparent : 0);
    g += '\0';
    // Image descriptor placing the frame at 0,0 over the whole canvas; its packed byte 0 means no
    // local table and no interlacing.
    g += ',';
    le16(g, 0);
    le16(g, 0);
    le16(g, w);
    le16(g, h);
    g += '\0';
    g += gifLZW(f);
  }
  // GIF trailer byte.
  g += ';';
  put(path, g);
}

void writeTIFF(const std::string& path, const rgbaPixels& img, bool alpha) {
  // The owner closes the TIFF on every exit, throws included, and TIFFClose also flushes what was
  // written.
  const std::unique_ptr<TIFF, tiffFree> tif(TIFFOpen(path.c_str(), "w"));
  TIFF* t = tif.get();
  if (!t) throw std::runtime_error("cannot create " + path);
  const int spp = alpha ? 4 : 3;
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, img.w);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, img.h);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, spp);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  // One strip for the whole image, so scanlines are written strictly in order.
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, img.h);
  if (alpha) {
    // Unassociated alpha matches the straight, not premultiplied, pixels of rgbaPixels.
    const uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
    TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, extra);
  }
  std::vector<uint8_t> row(static_cast<size_t>(img.w) * spp);
  for (int y = 0; y < img.h; ++y) {
    // Copies the first spp bytes of each pixel, so alpha is dropped when spp is 3.
    for (int x = 0; x < img.w; ++x) std::memcpy(&row[x * spp], &img.px[(static_cast<size_t>(y) * img.w + x) * 4], spp);
    if (TIFFWriteScanline(t, row.data(), y, 0) < 0) throw std::runtime_error("tiff write failed");
  }
}

void writeWebP(const std::string& path, const rgbaPixels& img) {
  uint8_t* encoded = nullptr;
  // Rows are packed, stride w × 4 bytes; a returned size of 0 means the encode failed.
  const size_t n = WebPEncodeLosslessRGBA(img.px.data(), img.w, img.h, img.w * 4, &encoded);
  // Ownership is taken before the size check, so the buffer is freed even when this throws.
  const std::unique_ptr<uint8_t, webpFree> out(encoded);
  if (!n) throw std::runtime_error("webp encode failed");
  put(path, std::string(reinterpret_cast<const char*>(out.get()), n));
}

void writeAnimatedWebP(const std::string& path, const std::vector<rgbaPixels>& frames) {
  WebPAnimEncoderOptions ao;
  WebPAnimEncoderOptionsInit(&ao);
  const std::unique_ptr<WebPAnimEncoder, webpFree> encoder(WebPAnimEncoderNew(frames[0].w, frames[0].h, &ao));
  WebPAnimEncoder* enc = encoder.get();
  WebPConfig cfg;
  WebPConfigInit(&cfg);
  cfg.lossless = 1;
  int ts = 0;
  for (const auto& f : frames) {
    webpPicture p;
    // libwebp's lossless encoder works on ARGB pictures, so the import fills the ARGB buffer.
    p.pic.use_argb = 1;
    p.pic.width = f.w;
    p.pic.height = f.h;
    WebPPictureImportRGBA(&p.pic, f.px.data(), f.w * 4);
    WebPAnimEncoderAdd(enc, &p.pic, ts, &cfg);
    // Timestamps are in milliseconds: frames start at 0, 100, 200…, each shown for 100 ms.
    ts += 100;
  }
  // A null frame at the final timestamp closes the animation and gives the last frame its 100 ms.
  WebPAnimEncoderAdd(enc, nullptr, ts, nullptr);
  webpData assembled;
  if (!WebPAnimEncoderAssemble(enc, &assembled.data)) throw std::runtime_error("animated webp encode failed");
  put(path, std::string(reinterpret_cast<const char*>(assembled.data.bytes), assembled.data.size));
}

void writePNGLayout(const std::string& path, int w, int h, const pngLayout& layout,
                    const std::vector<uint16_t>& samples) {
  // Samples per pixel by colour type: 0 gray 1, 2 RGB 3, 3 palette 1, 4 gray + alpha 2, 6 RGBA 4;
  // 1 and 5 are not PNG colour types.
  static const int channels[] = {1, 0, 3, 1, 2, 0, 4};
  const int n = channels[layout.colourType];
  // Rows are rounded up to whole bytes and start zeroed, so sub-byte samples can be ORed in; 5
  // gray pixels at depth 2 need 10 bits, thus 2 bytes.
  std::vector<std::vector<uint8_t>> rows(h, std::vector<uint8_t>((static_cast<size_t>(w) * n * layout.depth + 7) / 8));
  for (int y = 0; y < h; ++y) {
    for (int i = 0; i < w * n; ++i) {
      const unsigned v = samples[static_cast<size_t>(y) * w * n + i];
      // Sub-byte samples fill each byte from its most significant bit: at depth 4, sample 1 sits
      // at bit 4 and shifts by 8 − 4 − 4 = 0 into the low nibble.
      const size_t bit = static_cast<size_t>(i) * layout.depth;
      uint8_t* o = rows[y].data() + bit / 8;
      if (layout.depth == 16) {
        // 16-bit samples are stored big-endian, high byte first.
        o[0] = static_cast<uint8_t>(v >> 8);
        o[1] = static_cast<uint8_t>(v);
      } else {
        *o |= static_cast<uint8_t>(v << (8 - layout.depth - bit % 8));
      }
    }
  }
  // fclose is the deleter, so the file is closed on every exit.
  const std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "wb"), std::fclose);
  if (!f) throw std::runtime_error("cannot write " + path);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng jumps back here on any error; the jump is turned into an exception.
  if (setjmp(png_jmpbuf(png))) throw std::runtime_error("png write failed: " + path);
  png_init_io(png, f.get());
  png_set_IHDR(png, info, w, h, layout.depth, layout.colourType,
               layout.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  std::vector<png_color> plte;
  for (const auto& c : layout.palette) plte.push_back({c[0], c[1], c[2]});
  if (!plte.empty()) png_set_PLTE(png, info, plte.data(), static_cast<int>(plte.size()));
  // A palette's alpha list takes precedence; the single transparent colour applies only when there
  // is none.
  if (!layout.paletteAlpha.empty()) {
    png_set_tRNS(png, info, layout.paletteAlpha.data(), static_cast<int>(layout.paletteAlpha.size()), nullptr);
  } else if (layout.transparent) {
    png_color_16 t{};
    // For gray the first value is used; red gets the same value, green and blue the other two.
    t.gray = t.red = (*layout.transparent)[0];
    t.green = (*layout.transparent)[1];
    t.blue = (*layout.transparent)[2];
    png_set_tRNS(png, info, nullptr, 0, &t);
  }
  // Header chunks must be written before the image rows.
  png_write_info(png, info);
  std::vector<png_bytep> pointers;
  for (auto& r : rows) pointers.push_back(r.data());
  // png_write_image performs the Adam7 passes itself when the header asks for interlacing.
  png_write_image(png, pointers.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
}

void writeWebPFrames(const std::string& path, int w, int h, const std::vector<webpFrame>& frames) {
  const std::unique_ptr<WebPMux, void (*)(WebPMux*)> mux(WebPMuxNew(), WebPMuxDelete);
  // Background colour 0 and loop count 0, which loops forever.
  const WebPMuxAnimParams anim{0, 0};
  if (WebPMuxSetCanvasSize(mux.get(), w, h) != WEBP_MUX_OK ||
      WebPMuxSetAnimationParams(mux.get(), &anim) != WEBP_MUX_OK)
    throw std::runtime_error("webp canvas");
  for (const auto& fr : frames) {
    uint8_t* encoded = nullptr;
    const size_t n = WebPEncodeLosslessRGBA(fr.pixels.px.data(), fr.pixels.w, fr.pixels.h, fr.pixels.w * 4, &encoded);
    const std::unique_ptr<uint8_t, webpFree> owner(encoded);
    if (!n) throw std::runtime_error("webp encode failed");
    WebPMuxFrameInfo info{};
    info.bitstream = {encoded, n};
    info.x_offset = fr.x;
    info.y_offset = fr.y;
    info.duration = 100;
    info.id = WEBP_CHUNK_ANMF;
    // No disposal and no blending: each frame's rectangle replaces the canvas pixels under it,
    // alpha included, and stays.
    info.dispose_method = WEBP_MUX_DISPOSE_NONE;
    info.blend_method = WEBP_MUX_NO_BLEND;
    // With copy_data 1 the mux keeps its own copy, so owner may free the encoded bytes at the end
    // of each iteration.
    if (WebPMuxPushFrame(mux.get(), &info, 1) != WEBP_MUX_OK) throw std::runtime_error("webp frame");
  }
  webpData out;
  if (WebPMuxAssemble(mux.get(), &out.data) != WEBP_MUX_OK) throw std::runtime_error("webp assemble");
  put(path, std::string(reinterpret_cast<const char*>(out.data.bytes), out.data.size));
}

std::string tallCanvasWebP() {
  static const char bytes[] =
      "\x52\x49\x46\x46\x9a\x00\x00\x00\x57\x45\x42\x50\x56\x50\x38\x58\x0a\x00\x00\x00\x12\x00\x00\x00"
      "\x0e\x00\x00\x04\x00\xd0\x41\x4e\x49\x4d\x06\x00\x00\x00\xff\xff\xff\xff\x00\x00\x41\x4e\x4d\x46"
      "\x40\x00\x00\x00\x00\x00\x00\x00\x00\x00\x06\x00\x00\x04\x00\x00\x64\x00\x00\x02\x56\x50\x36\x26"
      "\x27\x00\x00\x00\x2f\x06\x00\x01\x10\x17\x30\x28\x83\x2c\x24\x48\xe8\xfe\xdf\xab\x80\xa0\xe8\x39"
      "\xd3\x03\xf8\x0b\x84\xd9\x46\xff\xa1\xcc\x7c\xc7\x79\x10\x11\xfd\x8f\xdc\x03\x00\x41\x4e\x4d\x46"
      "\x26\x00\x00\x00\x00\x00\x00\x00\x00\x00\x06\x00\x00\x04\x00\x00\x64\x00\x00\x00\x56\x50\x38\x4c"
      "\x0e\x00\x00\x00\x2f\x06\x00\x01\x00\x07\x10\x11\xfd\x0f\x44\x44\xff\x03";
  // sizeof counts the terminating NUL the string literal adds, which is dropped; embedded zero
  // bytes survive because the length is given.
  return std::string(bytes, sizeof bytes - 1);
}

}  // namespace plenko::testing

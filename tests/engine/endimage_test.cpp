// The end picture, picture decoding and the folder listing.
#include "engine/endimage.h"
#include "engine/imagedecode.h"
#include "engine/mediafiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <random>
#include <set>

#include "core/paths.h"
#include "support/picturemaker.h"
#include "support/runlog_tail.h"
#include "support/tempdir.h"

namespace plenko {
namespace {

using testing::rgbaPixels;
using testing::TempDir;
namespace fs = std::filesystem;

std::string runLog() { return testing::slurp(joinPath(tempRoot(), "run.log")); }

struct logCapture {
  std::vector<std::string> lines;
  genContext ctx;
  logCapture() {
    ctx.log = [this](const std::string& l) { lines.push_back(l); };
  }
};

TEST(ExtOf, LastExtensionOfTheLastElement) {
  const struct {
    const char* path;
    const char* want;
  } cases[] = {
      {"D:\\pics\\Photo.JPG", "jpg"},
      {"song.tar.mp3", "mp3"},
      {"D:\\my.folder\\readme", ""},
      {"/home/me/my.folder/readme", ""},
      {".png", "png"},
      {"/a/b/.png", "png"},
      {"name.", ""},
      {"noext", ""},
      {"", ""},
      {"/x/Bild.TIF", "tif"},
      {"/x/曲子.FLAC", "flac"},
      {"/x/a.ÄÖÜ", "äöü"},
  };
  for (const auto& c : cases) EXPECT_EQ(extOf(c.path), c.want) << c.path;
}

TEST(ListFiles, KeepsListedExtensionsSortedByBytes) {
  TempDir dir;
  for (const char* f : {"a.PNG", "b.txt", "c.tiff", "d.tif", "B.jpg", "z.webp", "noext", "song.MP3"})
    testing::writeFile(dir / f, "x");
  fs::create_directory(dir / "e.jpg");  // a folder is never listed
  const std::vector<std::string> pics = listFiles(dir.path(), imageExts);
  EXPECT_EQ(pics, (std::vector<std::string>{dir / "B.jpg", dir / "a.PNG", dir / "d.tif", dir / "z.webp"}));
  EXPECT_EQ(listFiles(dir.path() + "/", musicExts), (std::vector<std::string>{dir / "song.MP3"}));
  EXPECT_TRUE(listFiles(dir / "missing", imageExts).empty());
  EXPECT_TRUE(listFiles(dir / "b.txt", imageExts).empty());  // a file is no folder
  EXPECT_TRUE(listFiles(dir / "e.jpg", imageExts).empty());
}

// Six pixels (3 x 2) covering opaque, half-transparent and transparent colour.
rgbaPixels sample() {
  rgbaPixels img(3, 2);
  img.set(0, 0, {255, 0, 0, 255});
  img.set(1, 0, {0, 255, 0, 128});
  img.set(2, 0, {0, 0, 255, 0});
  img.set(0, 1, {200, 100, 50, 255});
  img.set(1, 1, {255, 255, 255, 128});
  img.set(2, 1, {10, 20, 30, 255});
  return img;
}
const std::vector<uint8_t> kWithAlpha = {255, 0, 0, 0, 128, 0, 0, 0, 0, 200, 100, 50, 128, 128, 128, 10, 20, 30};
const std::vector<uint8_t> kOpaque = {255, 0, 0, 0, 255, 0, 0, 0, 255, 200, 100, 50, 255, 255, 255, 10, 20, 30};

TEST(DecodeImage, EveryFormatByItsFirstBytes) {
  TempDir dir;
  const rgbaPixels img = sample();
  const std::vector<std::array<uint8_t, 3>> gifPalette = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255},
                                                          {200, 100, 50}, {255, 255, 255}, {10, 20, 30}};
  const std::vector<uint8_t> indexes = {0, 1, 2, 3, 4, 5};
  const struct {
    const char* name;
    std::function<void(const std::string&)> write;
    std::vector<uint8_t> want;
  } cases[] = {
      {"rgba.png", [&](auto& p) { testing::writePNG(p, img, 4); }, kWithAlpha},
      {"rgb.png", [&](auto& p) { testing::writePNG(p, img, 3); }, kOpaque},
      {"gray.png",
       [&](auto& p) { testing::writePNG(p, img, 1); },
       {255, 255, 255, 0, 0, 0, 0, 0, 0, 200, 200, 200, 255, 255, 255, 10, 10, 10}},
      {"grayalpha.png",
       [&](auto& p) { testing::writePNG(p, img, 2); },
       {255, 255, 255, 0, 0, 0, 0, 0, 0, 200, 200, 200, 128, 128, 128, 10, 10, 10}},
      {"deep.png", [&](auto& p) { testing::writePNG16(p, img); }, kWithAlpha},
      {"palette.png",
       [&](auto& p) {
         testing::writePalettePNG(p, 3, 2, indexes,
                                  {{255, 0, 0, 255}, {0, 255, 0, 128}, {0, 0, 255, 0}, {200, 100, 50, 255},
                                   {255, 255, 255, 128}, {10, 20, 30, 255}});
       },
       kWithAlpha},
      {"picture.bmp", [&](auto& p) { testing::writeBMP(p, img); }, kOpaque},
      {"top-down.bmp",  // rows of blue, green, red bytes, each padded to 12 bytes, the top row first
       [&](auto& p) {
         const std::string rows(
             "\x00\x00\xff\x00\xff\x00\xff\x00\x00\x00\x00\x00"
             "\x32\x64\xc8\xff\xff\xff\x1e\x14\x0a\x00\x00\x00",
             24);
         testing::writeFile(p, testing::bmpHeader(3, -2) + rows);
       },
       kOpaque},
      {"transparent.gif",
       [&](auto& p) { testing::writeGIF(p, 3, 2, {indexes}, gifPalette, 2); },
       {255, 0, 0, 0, 255, 0, 0, 0, 0, 200, 100, 50, 255, 255, 255, 10, 20, 30}},
      {"animated.gif",
       [&](auto& p) {
         testing::writeGIF(p, 3, 2, {indexes, std::vector<uint8_t>(6, 4)}, gifPalette);
       },
       kOpaque},
      {"rgb.tif", [&](auto& p) { testing::writeTIFF(p, img, false); }, kOpaque},
      {"rgba.tif", [&](auto& p) { testing::writeTIFF(p, img, true); }, kWithAlpha},
      {"rgba.webp", [&](auto& p) { testing::writeWebP(p, img); }, kWithAlpha},
      {"opaque.webp",
       [&](auto& p) {
         testing::writeWebP(p, rgbaPixels(3, 2, {9, 8, 7, 255}));
       },
       {9, 8, 7, 9, 8, 7, 9, 8, 7, 9, 8, 7, 9, 8, 7, 9, 8, 7}},
      {"animated.webp",
       [&](auto& p) {
         testing::writeAnimatedWebP(p, {img, rgbaPixels(3, 2, {0, 0, 255, 255})});
       },
       kWithAlpha},
      {"png-named.jpg", [&](auto& p) { testing::writePNG(p, img, 4); }, kWithAlpha},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir / c.name;
    c.write(path);
    const std::optional<picture> pic = decodeImage(path);
    ASSERT_TRUE(pic.has_value());
    const rgbImage rgb = toRGBBytes(*pic);
    EXPECT_EQ(rgb.W, 3);
    EXPECT_EQ(rgb.H, 2);
    EXPECT_EQ(rgb.RGB, c.want);
  }
}

TEST(DecodeImage, JpegIsLossyButClose) {
  TempDir dir;
  testing::writeJPEG(dir / "p.jpeg", rgbaPixels(16, 8, {200, 100, 50, 255}));
  const auto pic = decodeImage(dir / "p.jpeg");
  ASSERT_TRUE(pic.has_value());
  const rgbImage rgb = toRGBBytes(*pic);
  ASSERT_EQ(rgb.W, 16);
  ASSERT_EQ(rgb.H, 8);
  for (size_t i = 0; i < rgb.RGB.size(); i += 3) {
    EXPECT_NEAR(rgb.RGB[i], 200, 3);
    EXPECT_NEAR(rgb.RGB[i + 1], 100, 3);
    EXPECT_NEAR(rgb.RGB[i + 2], 50, 3);
  }
}

TEST(DecodeImage, FailuresGiveNoneAndOnlyDecodingFailuresAreLogged) {
  TempDir dir;
  testing::writeFile(dir / "end.png", "this is text, not a picture");
  testing::writePNG(dir / "cut.png", rgbaPixels(40, 40, {1, 2, 3, 255}), 3);
  const std::string whole = testing::slurp(dir / "cut.png");
  testing::writeFile(dir / "cut.png", whole.substr(0, whole.size() / 2));
  testing::writeFile(dir / "cut.tif", std::string("II*\0", 4) + "\x08\0\0\0junk");
  // A damaged Huffman table that claims 16 × 255 codes, far more than a table can hold.
  testing::writeJPEG(dir / "codes.jpg", rgbaPixels(40, 40, {1, 2, 3, 255}));
  std::string jpeg = testing::slurp(dir / "codes.jpg");
  const size_t dht = jpeg.find("\xff\xc4");
  ASSERT_NE(dht, std::string::npos);
  jpeg.replace(dht + 5, 16, std::string(16, '\xff'));
  testing::writeFile(dir / "codes.jpg", jpeg);

  EXPECT_FALSE(decodeImage(dir / "end.png"));
  EXPECT_FALSE(decodeImage(dir / "cut.png"));
  EXPECT_FALSE(decodeImage(dir / "cut.tif"));
  EXPECT_FALSE(decodeImage(dir / "codes.jpg"));
  EXPECT_FALSE(decodeImage(dir / "missing.png"));
  EXPECT_FALSE(decodeImage(dir.path()));

  const std::string log = runLog();
  EXPECT_NE(log.find("[图片] 解码失败: " + (dir / "end.png") + " (image: unknown format)\n"), std::string::npos);
  EXPECT_NE(log.find("[图片] 解码失败: " + (dir / "cut.png") + " (png: "), std::string::npos);
  EXPECT_NE(log.find("[图片] 解码失败: " + (dir / "cut.tif") + " (tiff: "), std::string::npos);
  EXPECT_NE(log.find("[图片] 解码失败: " + (dir / "codes.jpg") + " (jpeg: bad Huffman table)\n"), std::string::npos);
  EXPECT_EQ(log.find(dir / "missing.png"), std::string::npos);
  EXPECT_EQ(log.find(dir.path() + " ("), std::string::npos);
}

TEST(DecodeImage, AFileThatOpensButCannotBeReadIsAFailedDecode) {
  // The process's own memory file opens, and reading it at offset 0 fails (nothing is mapped there).
  const std::string unreadable = "/proc/self/mem";
  testing::RunLogTail log;
  EXPECT_FALSE(decodeImage(unreadable));
  EXPECT_NE(log.added().find("[图片] 解码失败: " + unreadable + " (image: cannot read file)\n"), std::string::npos);
}

// Bytes from hex pairs; "xx*n" repeats a byte n times ("00*15").
std::string bin(std::string_view hex) {
  std::string out;
  size_t i = 0;
  while (i < hex.size()) {
    if (hex[i] == ' ') {
      ++i;
      continue;
    }
    const char byte = static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
    i += 2;
    size_t times = 1;
    if (i < hex.size() && hex[i] == '*') {
      size_t end = hex.find(' ', i);
      if (end == std::string_view::npos) end = hex.size();
      times = std::stoul(std::string(hex.substr(i + 1, end - i - 1)));
      i = end;
    }
    out.append(times, byte);
  }
  return out;
}

// The reason decodeImage logged for `path`, or "" when it logged none.
std::string loggedReason(const std::string& path) {
  const std::string log = runLog();
  const std::string head = "[图片] 解码失败: " + path + " (";
  const size_t at = log.rfind(head);
  if (at == std::string::npos) return {};
  const size_t from = at + head.size();
  return log.substr(from, log.find(")\n", from) - from);
}

// A DHT segment whose code counts add up to more than a Huffman table holds must be refused
// whether every count is in the file or some run past its end: the decoder reads missing
// bytes as zeros and would still write one entry per counted code.
TEST(DecodeImage, HuffmanCountsRunningPastTheEndAreRefused) {
  TempDir dir;
  const struct {
    const char* why;
    std::string bytes;
  } cases[] = {
      {"counts cut after two bytes", bin("FF D8 FF C4 00 13 00 FF FF")},
      {"fill bytes before the marker", bin("FF D8 FF FF FF C4 00 13 00 FF FF")},
      {"junk before the marker", bin("FF D8 00 12 FF C4 00 13 00 FF FF")},
      {"after an APP segment", bin("FF D8 FF E0 00 04 41 42 FF C4 00 13 00 FF FF")},
      {"segment length shorter than its table", bin("FF D8 FF C4 00 03 00 FF FF")},
      {"second table of the segment", bin("FF D8 FF C4 00 26 00 01 00*15 05 01 FF FF")},
      {"fifteen of sixteen counts", bin("FF D8 FF C4 00 13 10 FF*15")},
      {"segment after a whole one", bin("FF D8 FF C4 00 14 00 00*15 01 07 FF C4 00 13 11 20 FF")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const std::string path = dir / "end.jpg";
    testing::writeFile(path, c.bytes);
    EXPECT_FALSE(decodeImage(path));
    EXPECT_EQ(loggedReason(path), "jpeg: bad Huffman table");
  }
}

// A real file whose first or last Huffman table claims 255 codes of every length, cut at every
// byte of that table's counts: once two counts are in the file their sum is too large.
TEST(DecodeImage, HuffmanTablesCutAtEveryCountByte) {
  TempDir dir;
  testing::writeJPEG(dir / "whole.jpg", rgbaPixels(40, 40, {10, 200, 30, 255}));
  const std::string whole = testing::slurp(dir / "whole.jpg");
  const size_t dht = whole.find("\xff\xc4");
  ASSERT_NE(dht, std::string::npos);
  const size_t segmentEnd = dht + 2 + (static_cast<uint8_t>(whole[dht + 2]) << 8 | static_cast<uint8_t>(whole[dht + 3]));
  // The start of each table in the segment: one class/slot byte, 16 counts, then the values.
  std::vector<size_t> tables;
  for (size_t t = dht + 4; t < segmentEnd;) {
    tables.push_back(t);
    size_t codes = 0;
    for (size_t k = 1; k <= 16; ++k) codes += static_cast<uint8_t>(whole[t + k]);
    t += 17 + codes;
  }
  ASSERT_GE(tables.size(), 2u);
  for (size_t table : {tables.front(), tables.back()}) {
    std::string damaged = whole;
    damaged.replace(table + 1, 16, std::string(16, '\xff'));
    for (size_t counts = 0; counts <= 16; ++counts) {
      SCOPED_TRACE("table at " + std::to_string(table) + ", counts in the file: " + std::to_string(counts));
      const std::string path = dir / "cut.jpg";
      testing::writeFile(path, damaged.substr(0, table + 1 + counts));
      EXPECT_FALSE(decodeImage(path));
      if (counts >= 2) {
        EXPECT_EQ(loggedReason(path), "jpeg: bad Huffman table");
      }
    }
  }
}

// A damaged JPEG is reported with the JPEG decoder's own reason, not that of another format's
// decoder tried after it.
TEST(DecodeImage, ADamagedJpegKeepsItsDecodersReason) {
  TempDir dir;
  testing::writeJPEG(dir / "whole.jpg", rgbaPixels(16, 16, {10, 200, 30, 255}));
  const std::string whole = testing::slurp(dir / "whole.jpg");
  const size_t sof = whole.find("\xff\xc0");
  ASSERT_NE(sof, std::string::npos);
  std::string twelveBit = whole;
  twelveBit[sof + 4] = 12;
  std::string lossless = whole;
  lossless[sof + 1] = '\xc3';
  const struct {
    const char* why;
    std::string bytes;
    const char* reason;
  } cases[] = {
      {"text after the start marker", bin("FF D8") + "junk", "jpeg: expected marker"},
      {"Huffman table of class 2", bin("FF D8 FF C4 00 13 20 00*16"), "jpeg: bad DHT header"},
      {"no frame header", bin("FF D8 FF DB 00 43 00 01*64"), "jpeg: no SOF"},
      {"12-bit samples", twelveBit, "jpeg: only 8-bit"},
      {"lossless coding", lossless, "jpeg: unknown marker"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const std::string path = dir / "end.jpg";
    testing::writeFile(path, c.bytes);
    EXPECT_FALSE(decodeImage(path));
    EXPECT_EQ(loggedReason(path), c.reason);
  }
}

// A photo cut short somewhere in its coded data, as a download that stopped leaves it: the header
// reads, so the reason must be the JPEG decoder's own, never that of a format tried before it.
TEST(DecodeImage, ATruncatedPhotoKeepsTheJpegDecodersReason) {
  TempDir dir;
  // Smooth shading under strong noise, so that the coded data is long and varied like a photo's.
  rgbaPixels photo(160, 120);
  std::mt19937 rng(7);
  for (int y = 0; y < photo.h; ++y) {
    for (int x = 0; x < photo.w; ++x) {
      auto noisy = [&](int base) {
        return static_cast<uint8_t>(std::clamp(base + static_cast<int>(rng() % 81) - 40, 0, 255));
      };
      photo.set(x, y, {noisy(x * 255 / photo.w), noisy(y * 255 / photo.h), noisy(128), 255});
    }
  }
  testing::writeJPEG(dir / "photo.jpg", photo, 90);
  const std::string whole = testing::slurp(dir / "photo.jpg");
  ASSERT_TRUE(decodeImage(dir / "photo.jpg"));
  // Where each segment starts, and where it ends by its length.
  auto segment = [&](std::string_view marker) {
    const size_t at = whole.find(marker);
    EXPECT_NE(at, std::string::npos) << "no segment " << static_cast<int>(static_cast<uint8_t>(marker[1]));
    return std::pair{at, at + 2 + (static_cast<uint8_t>(whole[at + 2]) << 8 | static_cast<uint8_t>(whole[at + 3]))};
  };
  const auto [sof, sofEnd] = segment("\xff\xc0");
  const auto [dht, dhtEnd] = segment("\xff\xc4");
  const auto [sos, data] = segment("\xff\xda");
  ASSERT_TRUE(sof < dht && dht < sos) << "the frame header comes first, as the header reader stops at it";
  const size_t coded = whole.size() - 2 - data;  // up to the end marker
  ASSERT_GT(coded, 4000u);
  // Where the decoder meets the end inside a segment whose length it trusts, it gives no reason of
  // its own, and the reason names the format alone.
  const char* const expected = "jpeg: expected marker";
  const char* const invalid = "jpeg: invalid format";
  const struct {
    const char* where;
    size_t cut;
    const char* reason;
  } cases[] = {
      {"after the frame header", sofEnd, expected},
      {"after the length of the Huffman tables", dht + 4, invalid},
      {"in the counts of the first table", dht + 10, expected},
      {"in the codes of the first table", dht + 30, invalid},
      {"halfway through the tables", (dht + dhtEnd) / 2, invalid},
      {"before the last byte of the tables", dhtEnd - 1, expected},
      {"in the scan header", sos + 5, invalid},
      {"before the coded data", data, expected},
      {"after one byte of coded data", data + 1, expected},
      {"early in the coded data", data + 100, expected},
      {"a quarter in", data + coded / 4, expected},
      {"halfway", data + coded / 2, expected},
      {"three quarters in", data + coded * 3 / 4, expected},
      {"before the last coded byte", whole.size() - 3, expected},
      {"without the end marker", whole.size() - 2, expected},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.where << ": cut at " << c.cut << " of " << whole.size());
    const std::string path = dir / "cut.jpg";
    testing::writeFile(path, whole.substr(0, c.cut));
    EXPECT_FALSE(decodeImage(path));
    EXPECT_EQ(loggedReason(path), c.reason);
  }
}

// A TIFF of `w` × `h` gray pixels in one strip; without `filled` the strip holds one byte.
std::string tinyTIFF(uint32_t w, uint32_t h, bool filled = false) {
  std::string t("II*\0\x08\0\0\0", 8);
  auto le = [&](uint32_t v, int n) {
    for (int k = 0; k < n; ++k) t += static_cast<char>(v >> (8 * k));
  };
  const struct {
    uint16_t tag, type;
    uint32_t value;
  } entries[] = {{256, 4, w}, {257, 4, h}, {258, 3, 8}, {259, 3, 1}, {262, 3, 1},
                 {273, 4, 8 + 2 + 9 * 12 + 4}, {277, 3, 1}, {278, 4, h}, {279, 4, filled ? w * h : 1}};
  le(9, 2);
  for (const auto& e : entries) {
    le(e.tag, 2);
    le(e.type, 2);
    le(1, 4);
    le(e.value, 4);
  }
  le(0, 4);
  t.append(filled ? static_cast<size_t>(w) * h : 1, '\x80');
  return t;
}

// Writes `v` big-endian (`n` bytes) or little-endian over `s` at `at`.
void putBE(std::string& s, size_t at, uint32_t v, int n) {
  for (int k = 0; k < n; ++k) s[at + k] = static_cast<char>(v >> (8 * (n - 1 - k)));
}
void putLE(std::string& s, size_t at, uint32_t v, int n) {
  for (int k = 0; k < n; ++k) s[at + k] = static_cast<char>(v >> (8 * k));
}

// A few hundred bytes can declare hundreds of millions of pixels: such a picture is refused from
// its header, before any pixel memory is taken, in every format.
TEST(DecodeImage, DeclaredSizesBeyondTheCapAreRefusedBeforeDecoding) {
  TempDir dir;
  const rgbaPixels small(16, 16, {10, 200, 30, 255});
  testing::writeJPEG(dir / "small.jpg", small);
  std::string jpeg = testing::slurp(dir / "small.jpg");
  const size_t sof = jpeg.find("\xff\xc0");
  ASSERT_NE(sof, std::string::npos);
  putBE(jpeg, sof + 5, 21065, 2);  // height, then width
  putBE(jpeg, sof + 7, 17990, 2);

  testing::writePNG(dir / "small.png", small, 3);
  std::string png = testing::slurp(dir / "small.png");
  putBE(png, 16, 16385, 4);
  putBE(png, 20, 16384, 4);

  testing::writeGIF(dir / "small.gif", 2, 2, {{0, 1, 1, 0}}, {{0, 0, 0}, {255, 255, 255}});
  std::string gif = testing::slurp(dir / "small.gif");
  putLE(gif, 6, 65535, 2);
  putLE(gif, 8, 65535, 2);

  testing::writeBMP(dir / "small.bmp", small);
  std::string bmp = testing::slurp(dir / "small.bmp");
  putLE(bmp, 18, 20000, 4);
  putLE(bmp, 22, 20000, 4);

  testing::writeAnimatedWebP(dir / "small.webp", {small, rgbaPixels(16, 16, {0, 0, 255, 255})});
  std::string webp = testing::slurp(dir / "small.webp");
  ASSERT_EQ(webp.substr(12, 4), "VP8X");
  putLE(webp, 24, 20000 - 1, 3);  // the canvas, each side stored less one
  putLE(webp, 27, 20000 - 1, 3);

  const struct {
    const char* name;
    std::string bytes;
    const char* reason;
  } cases[] = {
      {"huge.tif", tinyTIFF(20000, 20000), "tiff: too many pixels (20000x20000)"},
      {"huge.jpg", jpeg, "jpeg: too many pixels (17990x21065)"},
      {"huge.png", png, "png: too many pixels (16385x16384)"},
      {"huge.gif", gif, "gif: too many pixels (65535x65535)"},
      {"huge.bmp", bmp, "bmp: too many pixels (20000x20000)"},
      // Rows stored top down give a negative height, and the cap holds for its size all the same.
      {"top-down.bmp", testing::bmpHeader(32768, -16383), "bmp: too many pixels (32768x16383)"},
      {"lowest-height.bmp", testing::bmpHeader(1, INT32_MIN), "bmp: too many pixels (1x2147483648)"},
      {"no-width-lowest-height.bmp", testing::bmpHeader(0, INT32_MIN), "bmp: too many pixels (0x2147483648)"},
      {"huge.webp", webp, "webp: too many pixels (20000x20000)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir / c.name;
    testing::writeFile(path, c.bytes);
    logCapture cap;
    EXPECT_FALSE(loadEndImage(true, path, cap.ctx));  // the job goes on without an end picture
    EXPECT_EQ(cap.lines, (std::vector<std::string>{"[结尾图片] 使用固定图片: " + path}));
    EXPECT_EQ(loggedReason(path), c.reason);
  }
}

// Large real pictures stay well inside the cap; the limit is on pixels, not on one side.
TEST(DecodeImage, LargePicturesInsideTheCapDecode) {
  TempDir dir;
  testing::writeWebP(dir / "big.webp", rgbaPixels(4096, 4096, {9, 8, 7, 255}));
  testing::writePNG(dir / "strip.png", rgbaPixels(20000, 1, {1, 2, 3, 255}), 3);
  testing::writeFile(dir / "strip.tif", tinyTIFF(1, 20000, true));
  const struct {
    const char* name;
    int w, h;
  } cases[] = {{"big.webp", 4096, 4096}, {"strip.png", 20000, 1}, {"strip.tif", 1, 20000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto pic = decodeImage(dir / c.name);
    ASSERT_TRUE(pic.has_value());
    EXPECT_EQ(pic->width, c.w);
    EXPECT_EQ(pic->height, c.h);
  }
}

TEST(LoadEndImage, NothingToLoad) {
  TempDir dir;
  testing::writePNG(dir / "end.png", sample());
  fs::create_directory(dir / "nopics");
  testing::writeFile(dir / "nopics/readme.txt", "x");
  const struct {
    const char* why;
    bool enabled;
    std::string path;
  } cases[] = {
      {"disabled", false, dir / "end.png"},
      {"blank path", true, " \t "},
      {"missing path", true, dir / "missing.png"},
      {"folder without pictures", true, dir / "nopics"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    logCapture cap;
    EXPECT_FALSE(loadEndImage(c.enabled, c.path, cap.ctx).has_value());
    EXPECT_TRUE(cap.lines.empty());
  }
}

TEST(LoadEndImage, FixedFile) {
  TempDir dir;
  testing::writePNG(dir / "end.png", sample());
  testing::writeFile(dir / "text.png", "no picture");
  logCapture cap;
  const std::string given = dir.path() + "//end.png";  // logged exactly as the request holds it
  const auto pic = loadEndImage(true, given, cap.ctx);
  ASSERT_TRUE(pic.has_value());
  EXPECT_EQ(toRGBBytes(*pic).RGB, kWithAlpha);
  EXPECT_EQ(cap.lines, (std::vector<std::string>{"[结尾图片] 使用固定图片: " + given}));

  // Content decides, and a failure adds nothing to the job's lines, only to the run log.
  logCapture bad;
  EXPECT_FALSE(loadEndImage(true, dir / "text.png", bad.ctx).has_value());
  EXPECT_EQ(bad.lines, (std::vector<std::string>{"[结尾图片] 使用固定图片: " + (dir / "text.png")}));
  EXPECT_NE(runLog().find("[图片] 解码失败: " + (dir / "text.png") + " (image: unknown format)"), std::string::npos);

  // Without a log callback nothing is sent and the picture still loads.
  EXPECT_TRUE(loadEndImage(true, dir / "end.png", genContext{}).has_value());
}

TEST(LoadEndImage, FolderGivesARandomPicture) {
  TempDir dir;
  const std::array<uint8_t, 3> colours[] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
  const char* names[] = {"a.png", "b.BMP", "c.tif"};
  testing::writePNG(dir / names[0], rgbaPixels(2, 2, {255, 0, 0, 255}));
  testing::writeBMP(dir / names[1], rgbaPixels(2, 2, {0, 255, 0, 255}));
  testing::writeTIFF(dir / names[2], rgbaPixels(2, 2, {0, 0, 255, 255}), false);
  testing::writeFile(dir / "notes.txt", "x");
  std::set<std::string> picked;
  for (int run = 0; run < 60; ++run) {
    logCapture cap;
    const auto pic = loadEndImage(true, dir.path(), cap.ctx);
    ASSERT_TRUE(pic.has_value());
    ASSERT_EQ(cap.lines.size(), 1u);
    const std::string prefix = "[结尾图片] 文件夹随机选择: ";
    ASSERT_EQ(cap.lines[0].rfind(prefix, 0), 0u);
    const std::string path = cap.lines[0].substr(prefix.size());
    const rgbImage rgb = toRGBBytes(*pic);
    bool matched = false;
    for (int k = 0; k < 3; ++k) {
      if (path == dir / names[k]) {
        matched = true;
        EXPECT_EQ(rgbBytes(rgb.RGB.begin(), rgb.RGB.begin() + 3), rgbBytes(colours[k].begin(), colours[k].end()));
      }
    }
    EXPECT_TRUE(matched) << path;
    picked.insert(path);
  }
  EXPECT_EQ(picked.size(), 3u);  // every picture can be chosen
}

}  // namespace
}  // namespace plenko

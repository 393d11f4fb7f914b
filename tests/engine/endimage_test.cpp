// The end picture, picture decoding and the folder listing.
#include "engine/endimage.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "core/paths.h"
#include "support/picturemaker.h"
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
      {"gray.png", [&](auto& p) { testing::writePNG(p, img, 1); },
       {255, 255, 255, 0, 0, 0, 0, 0, 0, 200, 200, 200, 255, 255, 255, 10, 10, 10}},
      {"grayalpha.png", [&](auto& p) { testing::writePNG(p, img, 2); },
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
      {"transparent.gif", [&](auto& p) { testing::writeGIF(p, 3, 2, {indexes}, gifPalette, 2); },
       {255, 0, 0, 0, 255, 0, 0, 0, 0, 200, 100, 50, 255, 255, 255, 10, 20, 30}},
      {"animated.gif",
       [&](auto& p) { testing::writeGIF(p, 3, 2, {indexes, std::vector<uint8_t>(6, 4)}, gifPalette); },
       kOpaque},
      {"rgb.tif", [&](auto& p) { testing::writeTIFF(p, img, false); }, kOpaque},
      {"rgba.tif", [&](auto& p) { testing::writeTIFF(p, img, true); }, kWithAlpha},
      {"rgba.webp", [&](auto& p) { testing::writeWebP(p, img); }, kWithAlpha},
      {"opaque.webp", [&](auto& p) { testing::writeWebP(p, rgbaPixels(3, 2, {9, 8, 7, 255})); },
       {9, 8, 7, 9, 8, 7, 9, 8, 7, 9, 8, 7, 9, 8, 7, 9, 8, 7}},
      {"animated.webp",
       [&](auto& p) { testing::writeAnimatedWebP(p, {img, rgbaPixels(3, 2, {0, 0, 255, 255})}); }, kWithAlpha},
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

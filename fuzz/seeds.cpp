// Writes the seed corpus of every fuzz target below the folder given, one folder per target,
// with the fixture makers the tests use. Run by the build; the output is never edited by hand.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/pdfmaker.h"
#include "support/picturemaker.h"
#include "support/sevenzip.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace plenko::testing;

namespace {

// The output root, set once by main before any seed maker runs; every seed path is built from it.
std::string out;

// Makes the target's folder (and the root) on each call, so callers only name the file: out "/s",
// target "json", name "a.json" gives "/s/json/a.json".
std::string seed(const std::string& target, const std::string& name) {
  fs::create_directories(out + "/" + target);
  return out + "/" + target + "/" + name;
}

void texts(const std::string& target, const std::vector<std::pair<std::string, std::string>>& items) {
  for (const auto& [name, bytes] : items) writeFile(seed(target, name), bytes);
}

// One seed for each file the json target loads (settings, registry, request), plus edge cases:
// numbers beyond double range, lone surrogates, invalid UTF-8, 70 levels of nesting, a bare
// scalar, a leading BOM and a truncated object.
void jsonSeeds() {
  texts("json", {
      {"settings.json",
       R"({"dpi":200,"fps":30,"mode":"scroll","musicDir":"/home/u/音乐","endEnabled":true,)"
       R"("staySeconds":4.5,"recent":["/a.pdf","/b c.pdf"],"window":{"w":1280,"h":800}})"},
      {"registry.json", "{\n  \"ffmpeg\": \"/opt/plenko/bin\",\n  \"other\": 1\n}"},
      {"request.json",
       R"({"pdfPath":" /tmp/in.pdf ","outputPath":"/tmp/out.mp4","mode":"flip","staySeconds":"3",)"
       R"("speed":120,"pageCount":-1,"dpi":1e3,"fps":60.5,"endEnabled":true,"endImagePath":"/tmp/e.png",)"
       R"("endStaySeconds":2,"musicDir":"","transition":"none","transitionSeconds":null})"},
      {"numbers.json", "[0,-0,1e-7,1e21,123456789012345678901234,-9223372036854775809,0.1,1E+2,2.5e-324]"},
      {"escapes.json", R"(["\u00e9\ud83d\ude00","\ud800x","\udc00","<>&\u2028\u2029","\"\\\/\b\f\n\r\t"])"},
      {"bytes.json", std::string("{\"k\xff\":\"\xc0\xaf\xed\xa0\x80\xf4\x90\x80\x80\"}")},
      {"deep.json", std::string(70, '[') + std::string(70, ']')},
      {"scalar.json", " \"text\" "},
      {"bom.json", "\xEF\xBB\xBF{}"},
      {"broken.json", "{\"a\":[1,2,}"},
  });
}

void textSeeds() {
  double half = 0.5, big = 1e22, tiny = 5e-324;
  // Gives the double's in-memory bytes, sizeof(double) long in native byte order, so the .bin
  // seeds are binary rather than text.
  auto raw = [](double v) { return std::string(reinterpret_cast<const char*>(&v), sizeof v); };
  texts("text", {
      {"log.txt", "下载失败：http://update.zelkor.example:8080/up/plenko/index.json，请重试"},
      {"hosts.txt", "zelkor.example update.zelkor.example https://x.zelkor.example/a?b=c)"},
      {"scheme.txt", "hthttps://http://a\thttps://b\xe3\x80\x82" "c"},
      {"spaces.txt", "\xe3\x80\x80 \t\xc2\xa0 HTTP://Example\xe2\x80\x8a \xc2\x85"},
      {"invalid.txt", "\xe3\x80 \xed\xa0\x80 \xf8\x88\x80\x80\x80 \xc1\xbf \xf0\x9f\x98"},
      {"status.txt", "error sending request: timed out (os error 110)"},
      {"half.bin", raw(half)},
      {"big.bin", raw(big)},
      {"tiny.bin", raw(tiny)},
  });
}

// Version indexes with Chinese and English field names, a number where a version string goes, an
// object for the notes, a BOM with padding, an empty object and an array at the top.
void indexSeeds() {
  texts("index", {
      {"chinese.json",
       R"({"版本号":"1.7.2","下载地址":"http://update.zelkor.example:8080/up/plenko/plenko-1.7.2.AppImage",)"
       R"("更新时间":"2026-11-02","更新说明":"1. 新功能|2. 修复；3. 其他;4","文件名":"plenko.AppImage"})"},
      {"english.json",
       R"({"Version":" v2.0 ","URL":"https://zelkor.example/dl/%2e%2e%2fetc%2fpasswd?x=1#y",)"
       R"("notes":["- one","* two\nthree"],"date":20261102})"},
      {"numbers.json", R"({"ver":1.8,"download":"x/","changelog":{"a":1},"file":"..\\a:b"})"},
      {"url-only.json", "\xEF\xBB\xBF  {\"link\":\"http://a/b/c/\"}  "},
      {"empty.json", "{}"},
      {"array.json", "[{\"version\":\"1\"}]"},
  });
}

void pictureSeeds() {
  // A 7×5 fill with two corners set to other colours and alphas, so every writer below has pixels
  // that differ from the fill and partly transparent ones.
  rgbaPixels img(7, 5, {200, 40, 10, 255});
  img.set(0, 0, {0, 0, 255, 128});
  img.set(6, 4, {10, 250, 10, 0});
  // The last argument matches each file's name: 1 gray, 2 gray with alpha, 3 rgb, 4 rgba.
  writePNG(seed("picture", "gray.png"), img, 1);
  writePNG(seed("picture", "gray-alpha.png"), img, 2);
  writePNG(seed("picture", "rgb.png"), img, 3);
  writePNG(seed("picture", "rgba.png"), img, 4);
  writePNG16(seed("picture", "rgba16.png"), img);
  // A 3×2 picture of palette indices over three colours of alpha 255, 128 and 0.
  writePalettePNG(seed("picture", "palette.png"), 3, 2, {0, 1, 2, 2, 1, 0},
                  {{255, 0, 0, 255}, {0, 255, 0, 128}, {0, 0, 255, 0}});
  writeJPEG(seed("picture", "photo.jpg"), img, 90);
  writeBMP(seed("picture", "plain.bmp"), img);
  // Headers alone: rows top down over the pixel cap, and the one height that has no positive value.
  writeFile(seed("picture", "top-down-over-cap.bmp"), bmpHeader(32768, -16383));
  writeFile(seed("picture", "lowest-height.bmp"), bmpHeader(1, INT32_MIN));
  writeGIF(seed("picture", "two-frames.gif"), 3, 2, {{0, 1, 2, 2, 1, 0}, {2, 2, 2, 0, 0, 0}},
           {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}}, 1);
  writeTIFF(seed("picture", "rgb.tif"), img, false);
  writeTIFF(seed("picture", "rgba.tif"), img, true);
  writeWebP(seed("picture", "lossless.webp"), img);
  // An all-black second frame so the two animation frames differ.
  rgbaPixels second(7, 5, {0, 0, 0, 255});
  writeAnimatedWebP(seed("picture", "animated.webp"), {img, second});
  writeFile(seed("picture", "tall-canvas.webp"), tallCanvasWebP());
}

void pdfSeeds() {
  writePDF(seed("pdf", "one-page.pdf"), {pdfPageSpec{72, 96, 200, 30, 30}});
  writePDF(seed("pdf", "mixed-sizes.pdf"), {pdfPageSpec{100, 50}, pdfPageSpec{30, 300, 0, 0, 255}});
  writePDF(seed("pdf", "user-unit.pdf"), {pdfPageSpec{40, 40, 255, 255, 255, 2.5f}});
  // A single 50×50 page behind a user password.
  writePDF(seed("pdf", "password.pdf"), samePages(1, 50, 50), pdfOptions{.userPassword = "secret"});
  writePDF(seed("pdf", "broken-first-page.pdf"), samePages(2, 50, 50), pdfOptions{.userPassword = "", .brokenPage = 0});
}

void sevenZipSeeds() {
  using K = ArchiveEntry::Kind;
  // Each archive is staged in its own numbered subfolder of stage, counted by n, so the entries of
  // one archive never mix with another's.
  TempDir stage;
  int n = 0;
  auto archive = [&](const std::string& name, const std::vector<ArchiveEntry>& entries) {
    make7z(seed("sevenzip", name), stage / std::to_string(n++), entries);
  };
  archive("programs.7z", programEntries("ffmpeg-build/bin"));
  archive("folders.7z", {{"a", "", K::Folder}, {"a/b/c.txt", "ccc"}, {"filelink", "replaced by a file"}});
  // Relative climbs above the target and an absolute path into stage, ordered before one plain
  // entry.
  archive("climbing.7z", {{"../up.txt", "1"}, {"../../up2.txt", "2"}, {stage.path() + "/abs.txt", "4"}, {"ok.txt", "3"}});
  archive("link.7z", {{"bin/ffmpeg", "../../outside/sentinel", K::Link}, {"loop", "loop", K::Link}});
  archive("empty-file.7z", {{"zero", ""}});
  // Entries through the links the target folder holds, and one named like the package itself.
  archive("through-links.7z", {{"dirlink/x", "through a folder link"}, {"filelink", "over a file link"}});
  archive("package-name.7z", {{"bin/ffmpeg", "1"}, {"_ffmpeg_download.7z", "not the package"}, {"bin/ffprobe", "2"}});
  // 5 << 20 is 5,242,880 bytes, above the 4 MiB limit the sevenzip target passes.
  archive("over-limit.7z", {{"big", std::string(5 << 20, 'z')}, {"after", "x"}});
  // Damaged part-way: the first file unpacks whole, the second fails in its middle.
  std::string noise(1 << 20, '\0');
  // Bytes that vary with the index fill the 1 MiB second file, so it takes up most of the archive
  // and the midpoint damaged below falls inside it.
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>((i * 2654435761u) >> 13);
  archive("damaged.7z", {{"bin/ffprobe", "whole"}, {"bin/ffmpeg", noise}});
  std::string damaged = slurp(seed("sevenzip", "damaged.7z"));
  // Overwrites 64 bytes at the archive's midpoint with 0x55 and writes the result back under the
  // same name.
  damaged.replace(damaged.size() / 2, 64, std::string(64, '\x55'));
  writeFile(seed("sevenzip", "damaged.7z"), damaged);
  // A skipped entry over the limit before the files.
  archive("skipped-over-limit.7z", {{"../big", std::string(5 << 20, 'z')}, {"bin/ffmpeg", "1"}});
  // A link entry longer than any path.
  make7zWithLink(seed("sevenzip", "long-link.7z"), stage / std::to_string(n++), {{"bin/ffmpeg", std::string(1 << 20, 'l')}});
}

}  // namespace

// Takes exactly one argument, the output root, and answers 2 otherwise; 1 when a maker throws or
// gtest has recorded a failure.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT_DIR\n", argv[0]);
    return 2;
  }
  out = argv[1];
  // The whole root is removed first so seeds from an earlier run never linger beside the new ones.
  fs::remove_all(out);
  try {
    jsonSeeds();
    textSeeds();
    indexSeeds();
    pictureSeeds();
    pdfSeeds();
    sevenZipSeeds();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "seeds: %s\n", e.what());
    return 1;
  }
  // Failures recorded through gtest do not throw, so they are caught here rather than by the catch
  // above.
  if (::testing::Test::HasFailure()) return 1;
  return 0;
}

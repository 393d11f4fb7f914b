// Empty IDAT chunks are left out before a PNG is decoded; nothing else changes.
#include "engine/pngchunks.h"

#include <gtest/gtest.h>

#include "engine/imagedecode.h"
#include "support/picturemaker.h"
#include "support/tempdir.h"

namespace plenko {
namespace {

using testing::TempDir;

// PNG's eight-byte signature, which comes before the first chunk.
const std::string kSig = "\x89PNG\r\n\x1a\n";

// One chunk with a dummy CRC (no decoder involved here checks it).
std::string chunk(std::string_view type, std::string_view data) {
  std::string c;
  const uint32_t n = static_cast<uint32_t>(data.size());
  // The length is written big-endian: shifts of 24, 16, 8 and 0 put the most significant byte
  // first. With the type and the four CRC bytes, a chunk takes 12 bytes plus its data.
  for (int s = 24; s >= 0; s -= 8) c += static_cast<char>(n >> s & 0xFF);
  c += type;
  c += data;
  c += "CRC!";
  return c;
}

TEST(WithoutEmptyIDAT, DropsOnlyEmptyDataChunks) {
  const std::string ihdr = chunk("IHDR", std::string(13, '\x01'));
  const std::string data = chunk("IDAT", "zzz");
  const std::string end = chunk("IEND", "");
  const std::string empty = chunk("IDAT", "");
  const struct {
    const char* name;
    std::string in;
    std::string want;
  } cases[] = {
      {"nothing to drop", kSig + ihdr + data + end, kSig + ihdr + data + end},
      {"empty before the data", kSig + ihdr + empty + data + end, kSig + ihdr + data + end},
      {"empty between and after", kSig + ihdr + data + empty + data + empty + end,
       kSig + ihdr + data + data + end},
      {"other empty chunks stay", kSig + ihdr + chunk("tEXt", "") + data + end,
       kSig + ihdr + chunk("tEXt", "") + data + end},
      {"cut inside a chunk: the tail is kept", kSig + ihdr + empty + data.substr(0, 9),
       kSig + ihdr + data.substr(0, 9)},
      {"a length past the end stops the walk", kSig + ihdr + "\x7f\xff\xff\xffIDAT" + empty,
       kSig + ihdr + "\x7f\xff\xff\xffIDAT" + empty},
      {"shorter than the signature", "\x89PN", "\x89PN"},
  };
  // The cases show that an empty chunk of any other type is kept. A cut tail is copied as it is,
  // and a length reaching past the end stops the walk, so everything after it stays, even an empty
  // IDAT.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(withoutEmptyIDAT(c.in), c.want);
  }
}

// An empty IDAT chunk ahead of the picture's data, as some writers emit, decodes to the same pixels.
TEST(WithoutEmptyIDAT, PictureWithAnEmptyDataChunkDecodesAsWithout) {
  TempDir dir;
  testing::rgbaPixels img(3, 2, {200, 40, 10, 255});
  img.set(1, 1, {0, 0, 255, 128});
  testing::writePNG(dir / "plain.png", img, 4);
  std::string png = testing::slurp(dir / "plain.png");
  // 8 signature bytes, plus 12 framing bytes and 13 data bytes of IHDR, give 33, the offset just
  // past IHDR where the empty IDAT goes.
  const size_t afterHeader = kSig.size() + 12 + 13;
  png.insert(afterHeader, chunk("IDAT", ""));
  testing::writeFile(dir / "empty-idat.png", png);

  const auto plain = decodeImage(dir / "plain.png");
  const auto withEmpty = decodeImage(dir / "empty-idat.png");
  ASSERT_TRUE(plain.has_value());
  ASSERT_TRUE(withEmpty.has_value());
  // Compared as packed RGB, so the pixels match after conversion, not just the decoder's raw
  // output.
  EXPECT_EQ(toRGBBytes(*withEmpty).RGB, toRGBBytes(*plain).RGB);
}

}  // namespace
}  // namespace plenko

// Telling MP3 songs by their content, which decides whether songs are joined straight.
#include "engine/mp3frames.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/media.h"
#include "support/tempdir.h"

namespace plenko {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using namespace std::string_literals;

// A frame of `size` bytes: the header's four bytes, then silence.
std::string frame(unsigned char b1, unsigned char b2, size_t size) {
  std::string f(size, '\0');
  f[0] = '\xFF';
  f[1] = static_cast<char>(b1);
  f[2] = static_cast<char>(b2);
  return f;
}
// An ID3v2.4 tag with `body` bytes after its header (sizes are seven bits a byte); `flags` 0x10
// announces a footer.
std::string id3(size_t body, unsigned char flags = 0) {
  std::string t = "ID3";
  t += '\x04';
  t += '\x00';
  t += static_cast<char>(flags);
  for (int shift = 21; shift >= 0; shift -= 7) t += static_cast<char>((body >> shift) & 0x7F);
  return t + std::string(body + (flags & 0x10 ? 10 : 0), 'x');
}

TEST(Mp3Frames, TwoLayerThreeFramesInARow) {
  // MPEG-1 layer III, 128 kbit/s, 44.1 kHz: 144 × 128000 / 44100 = 417 bytes, 418 with padding.
  const std::string mpeg1 = frame(0xFB, 0x90, 417);
  struct Case {
    const char* name;
    std::string bytes;
    bool mp3;
  } cases[] = {
      {"two frames", mpeg1 + mpeg1, true},
      {"a padded frame is a byte longer", frame(0xFB, 0x92, 418) + mpeg1, true},
      {"the padding byte missing", frame(0xFB, 0x92, 417) + mpeg1, false},
      // MPEG-2, 64 kbit/s, 22.05 kHz: 72 × 64000 / 22050 = 208; MPEG-2.5, 32 kbit/s, 11.025 kHz: 208.
      {"MPEG-2 at 22.05 kHz", frame(0xF3, 0x80, 208) + frame(0xF3, 0x80, 208), true},
      {"MPEG-2.5 at 11.025 kHz", frame(0xE3, 0x40, 208) + frame(0xE3, 0x40, 208), true},
      {"behind an ID3v2 tag", id3(300) + mpeg1 + mpeg1, true},
      {"behind a tag with a footer", id3(20, 0x10) + mpeg1 + mpeg1, true},
      {"behind two tags", id3(5) + id3(128) + mpeg1 + mpeg1, true},
      {"a tag size that is not seven bits a byte", "ID3\x04\x00\x00\x00\x00\x01\x80"s + mpeg1 + mpeg1, false},
      {"one frame only", mpeg1, false},
      {"one frame and a cut header", mpeg1 + mpeg1.substr(0, 3), false},
      {"the second frame at another rate", mpeg1 + frame(0xFB, 0x94, 417), false},
      {"the second frame of another version", mpeg1 + frame(0xF3, 0x90, 417), false},
      {"layer II", frame(0xFD, 0x90, 417) + frame(0xFD, 0x90, 417), false},
      {"AAC in ADTS", frame(0xF1, 0x50, 417) + frame(0xF1, 0x50, 417), false},
      {"the reserved version", frame(0xEB, 0x90, 417) + mpeg1, false},
      {"a free bitrate", frame(0xFB, 0x00, 417) + mpeg1, false},
      {"a bad bitrate", frame(0xFB, 0xF0, 417) + mpeg1, false},
      {"the reserved sample rate", frame(0xFB, 0x9C, 417) + mpeg1, false},
      {"junk before the first frame", "\0"s + mpeg1 + mpeg1, false},
      {"a WAV header", "RIFF\x24\x00\x00\x00WAVEfmt "s + mpeg1, false},
      {"empty", "", false},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::writeFile(dir / "song.mp3", c.bytes);
    EXPECT_EQ(startsWithMp3Frames(dir / "song.mp3"), c.mp3);
  }
  EXPECT_FALSE(startsWithMp3Frames(dir / "missing.mp3"));
  EXPECT_FALSE(startsWithMp3Frames(dir.path())) << "a folder";
}

// What the encoders write, whatever the file is called.
TEST(Mp3Frames, SongsAsTheEncodersWriteThem) {
  struct Case {
    const char* name;
    std::vector<std::string> encode;
    bool mp3;
  } cases[] = {
      {"a.mp3", {"-c:a", "libmp3lame"}, true},
      {"mono-22k.mp3", {"-ar", "22050", "-ac", "1", "-c:a", "libmp3lame", "-b:a", "32k"}, true},
      {"no-tag.mp3", {"-c:a", "libmp3lame", "-write_xing", "0", "-id3v2_version", "0"}, true},
      // A cover picture makes a large tag in front of the first frame.
      {"cover.mp3",
       {"-f", "lavfi", "-i", "testsrc=size=320x240:duration=1", "-map", "0:a", "-map", "1:v", "-frames:v", "1",
        "-c:v", "png", "-disposition:v:0", "attached_pic", "-c:a", "libmp3lame"},
       true},
      {"ogg-named.mp3", {"-c:a", "libvorbis", "-f", "ogg"}, false},
      {"aac-named.mp3", {"-c:a", "aac", "-f", "adts"}, false},
      {"layer2-named.mp3", {"-c:a", "mp2", "-f", "mp2"}, false},
      {"b.flac", {}, false},
      {"c.wav", {}, false},
      {"d.m4a", {"-c:a", "aac"}, false},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::makeTone(dir / c.name, 1, c.encode);
    EXPECT_EQ(startsWithMp3Frames(dir / c.name), c.mp3);
  }
}

}  // namespace
}  // namespace plenko

#include "engine/mp3frames.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <optional>

#include "core/fdio.h"

namespace plenko {
namespace {

using byte4 = std::array<uint8_t, 4>;

// The fields of a layer III frame header that say how long the frame is.
struct frameHeader {
  int version = 0;  // 3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5
  int64_t sampleRate = 0;
  int64_t bytes = 0;  // the whole frame, header included
};

std::optional<frameHeader> parseFrameHeader(const byte4& b) {
  if (b[0] != 0xFF || (b[1] & 0xE0) != 0xE0) return std::nullopt;
  const int version = (b[1] >> 3) & 3;
  const int layer = (b[1] >> 1) & 3;
  const int bitrateIndex = b[2] >> 4;
  const int rateIndex = (b[2] >> 2) & 3;
  // Version 1 is reserved; layer 1 stands for layer III; a free bitrate gives no frame length.
  if (version == 1 || layer != 1 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3) return std::nullopt;
  static constexpr int64_t kMpeg1Kbps[] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
  static constexpr int64_t kMpeg2Kbps[] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
  static constexpr int64_t kMpeg1Rates[] = {44100, 48000, 32000};
  const bool mpeg1 = version == 3;
  frameHeader h;
  h.version = version;
  h.sampleRate = kMpeg1Rates[rateIndex] >> (mpeg1 ? 0 : version == 2 ? 1 : 2);
  const int64_t bitrate = (mpeg1 ? kMpeg1Kbps : kMpeg2Kbps)[bitrateIndex] * 1000;
  h.bytes = (mpeg1 ? 144 : 72) * bitrate / h.sampleRate + ((b[2] >> 1) & 1);
  return h;
}

bool readAt(int fd, int64_t offset, uint8_t* into, size_t size) {
  return ::pread(fd, into, size, offset) == static_cast<ssize_t>(size);
}

// The offset just past the ID3v2 tags the file opens with (0 when it has none); none when a tag
// cannot be read.
std::optional<int64_t> skipId3v2(int fd) {
  int64_t at = 0;
  for (;;) {
    std::array<uint8_t, 10> tag{};
    if (!readAt(fd, at, tag.data(), tag.size())) return std::nullopt;
    if (tag[0] != 'I' || tag[1] != 'D' || tag[2] != '3') return at;
    int64_t size = 0;
    for (int i = 6; i < 10; ++i) {
      if (tag[i] & 0x80) return std::nullopt;  // not a tag's size: seven bits per byte
      size = size << 7 | tag[i];
    }
    const bool footer = (tag[5] & 0x10) != 0;
    at += 10 + size + (footer ? 10 : 0);
  }
}

}  // namespace

bool startsWithMp3Frames(const std::string& path) {
  ownedFd f{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (!f) return false;
  auto start = skipId3v2(f.get());
  if (!start) return false;
  byte4 first{}, second{};
  if (!readAt(f.get(), *start, first.data(), first.size())) return false;
  auto head = parseFrameHeader(first);
  if (!head || !readAt(f.get(), *start + head->bytes, second.data(), second.size())) return false;
  auto next = parseFrameHeader(second);
  return next && next->version == head->version && next->sampleRate == head->sampleRate;
}

}  // namespace plenko

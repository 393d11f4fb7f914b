#include "engine/pngchunks.h"

#include <cstdint>

namespace plenko {

std::string withoutEmptyIDAT(std::string_view png) {
  constexpr size_t kSignature = 8, kFrame = 12;  // length, type and CRC around each chunk's data
  if (png.size() < kSignature) return std::string(png);
  std::string out(png.substr(0, kSignature));
  out.reserve(png.size());
  size_t pos = kSignature;
  while (png.size() - pos >= kFrame) {
    uint32_t len = 0;
    for (size_t k = 0; k < 4; ++k) len = len << 8 | static_cast<uint8_t>(png[pos + k]);
    if (len > png.size() - pos - kFrame) break;  // a chunk longer than the file: left to the decoder
    const std::string_view chunk = png.substr(pos, kFrame + len);
    if (!(len == 0 && chunk.substr(4, 4) == "IDAT")) out += chunk;
    pos += chunk.size();
  }
  out += png.substr(pos);
  return out;
}

}  // namespace plenko

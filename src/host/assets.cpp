/*
 * Looks up the page files stored in the program and turns the built-in logo into a base64 data URL
 * for the page.
 */
#include "host/assets.h"

#include <cstdint>

namespace plenko {

const Asset* findAsset(std::string_view path) { return findEmbedded(embeddedAssets(), path); }

std::string base64Encode(std::string_view in) {
  static constexpr char abc[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Four characters for every three bytes, rounded up: 4 bytes reserve 8.
  out.reserve((in.size() + 2) / 3 * 4);
  size_t i = 0;
  // Only whole 3-byte groups are handled here. The 1 or 2 bytes left over are handled below.
  for (; i + 2 < in.size(); i += 3) {
    uint32_t v = (uint32_t(uint8_t(in[i])) << 16) | (uint32_t(uint8_t(in[i + 1])) << 8) | uint8_t(in[i + 2]);
    out += abc[v >> 18];
    out += abc[(v >> 12) & 63];
    out += abc[(v >> 6) & 63];
    out += abc[v & 63];
  }
  // One byte left gives two characters and "=="; two bytes give three characters and "=".
  if (i < in.size()) {
    uint32_t v = uint32_t(uint8_t(in[i])) << 16;
    if (i + 1 < in.size()) v |= uint32_t(uint8_t(in[i + 1])) << 8;
    out += abc[v >> 18];
    out += abc[(v >> 12) & 63];
    out += i + 1 < in.size() ? abc[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

Json loadLogo() {
  const Asset* logo = findAsset("/logo.png");
  // With no logo file, the URL is just the prefix followed by nothing.
  std::string data = "data:image/png;base64," + base64Encode(logo ? logo->data : std::string_view());
  return Json{{"data_url", data}, {"from", "builtin"}};
}

}  // namespace plenko

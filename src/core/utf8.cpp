/*
 * Decodes and encodes UTF-8 one code point at a time. validUTF8 uses the length decodeUTF8 reports
 * to copy valid sequences byte for byte and to replace each bad byte on its own.
 */
#include "core/utf8.h"

namespace plenko {

char32_t decodeUTF8(std::string_view s, size_t pos, size_t& len) {
  auto b = [&](size_t k) { return static_cast<unsigned char>(s[pos + k]); };
  // b(0) is read unchecked, so pos must be below s.size(). cont checks k < left before it reads,
  // so a sequence cut short at the end decodes as invalid.
  const size_t left = s.size() - pos;
  unsigned char c0 = b(0);
  len = 1;
  if (c0 < 0x80) return c0;
  auto cont = [&](size_t k) { return k < left && (b(k) & 0xC0) == 0x80; };
  // C0 and C1 are left out because they could only start overlong two-byte forms of values below
  // 0x80.
  if (c0 >= 0xC2 && c0 <= 0xDF && cont(1)) {
    len = 2;
    return (char32_t(c0 & 0x1F) << 6) | (b(1) & 0x3F);
  }
  if (c0 >= 0xE0 && c0 <= 0xEF && cont(1) && cont(2)) {
    char32_t r = (char32_t(c0 & 0x0F) << 12) | (char32_t(b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    // Values below 0x800 would be overlong forms. For example, E2 80 94 gives (2 << 12) | (0 << 6)
    // | 0x14 = U+2014.
    if (r >= 0x800 && (r < 0xD800 || r > 0xDFFF)) {
      len = 3;
      return r;
    }
  } else if (c0 >= 0xF0 && c0 <= 0xF4 && cont(1) && cont(2) && cont(3)) {
    char32_t r =
        (char32_t(c0 & 0x07) << 18) | (char32_t(b(1) & 0x3F) << 12) | (char32_t(b(2) & 0x3F) << 6) | (b(3) & 0x3F);
    // An F4 lead can still pass the limit (F4 90 80 80), so the range check is needed.
    if (r >= 0x10000 && r <= 0x10FFFF) {
      len = 4;
      return r;
    }
  }
  // Every failure keeps len at 1, so callers skip only the lead byte and resynchronise at the next
  // one.
  return 0xFFFD;
}

void appendUTF8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string validUTF8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    size_t len;
    char32_t c = decodeUTF8(s, i, len);
    // A genuine U+FFFD in the input decodes with length 3 and is copied through; only length 1
    // marks a bad byte.
    if (c == 0xFFFD && len == 1 && static_cast<unsigned char>(s[i]) >= 0x80) {
      out += "\xEF\xBF\xBD";
    } else {
      out.append(s, i, len);
    }
    i += len;
  }
  return out;
}

}  // namespace plenko

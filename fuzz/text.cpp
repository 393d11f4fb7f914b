// Address masking and the text tests on any bytes: log lines, server answers and notes all
// pass through them.
#include <cmath>
#include <cstring>
#include <string>

#include "core/jsonx.h"
#include "core/scrub.h"
#include "core/utf8.h"
#include "core/util.h"
#include "fuzz_support.h"
#include "plenko/config.h"

using namespace plenko;

namespace {

// A strict, independent UTF-8 check (shortest forms, no surrogates, at most U+10FFFF).
bool strictUTF8(std::string_view s) {
  // Each lead byte fixes how many continuation bytes follow and the smallest code point that
  // length may encode. For example, C0 80 decodes to 0, which is below 0x80, so the overlong form
  // is rejected.
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t n;
    char32_t cp, min;
    if (c < 0x80) { ++i; continue; }
    if ((c & 0xE0) == 0xC0) { n = 1; cp = c & 0x1F; min = 0x80; }
    else if ((c & 0xF0) == 0xE0) { n = 2; cp = c & 0x0F; min = 0x800; }
    else if ((c & 0xF8) == 0xF0) { n = 3; cp = c & 0x07; min = 0x10000; }
    else return false;
    // The sequence needs bytes i through i+n. For example, E2 82 at i=0 has n=2, and 0+2 >= 2, so
    // a truncated tail is rejected.
    if (i + n >= s.size()) return false;
    for (size_t k = 1; k <= n; ++k) {
      unsigned char d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    // For example, ED A0 80 decodes to 0xD800, a surrogate, and is refused.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n + 1;
  }
  return true;
}

bool hasScheme(std::string_view s) {
  return s.find("http://") != std::string_view::npos || s.find("https://") != std::string_view::npos;
}

void checkDecode(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    size_t len = 0;
    char32_t c = decodeUTF8(s, i, len);
    // Every step must consume one to four bytes inside the input, so the loop always advances.
    FUZZ_CHECK(len >= 1 && len <= 4 && i + len <= s.size());
    FUZZ_CHECK(c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF));
    // A one-byte step may stand for an invalid byte, so only longer steps must be strictly valid
    // on their own.
    FUZZ_CHECK(len == 1 || strictUTF8(s.substr(i, len)));
    i += len;
  }
  const std::string valid = validUTF8(s);
  FUZZ_CHECK(strictUTF8(valid));
  // validUTF8 must return its input unchanged exactly when the input is already strict, and
  // applying it twice must change nothing.
  FUZZ_CHECK((valid == s) == strictUTF8(s));
  FUZZ_CHECK(validUTF8(valid) == valid);
}

void checkMasking(std::string_view s) {
  const std::string masked = maskAddresses(s);
  FUZZ_CHECK(!hasScheme(masked));
  for (std::string_view h : config::kServiceHosts) FUZZ_CHECK(masked.find(h) == std::string::npos);
  // Masking must be idempotent, remove every scheme and service host, and keep valid text valid.
  FUZZ_CHECK(maskAddresses(masked) == masked);
  if (strictUTF8(s)) FUZZ_CHECK(strictUTF8(masked));
  if (!hasScheme(s)) FUZZ_CHECK(detail::maskSchemes(s) == s);
  FUZZ_CHECK((findScheme(s) >= 0) == hasScheme(s));
}

void checkTrim(std::string_view s) {
  const std::string_view t = trimSpace(s);
  // The trimmed view must point into the caller's buffer rather than a copy.
  FUZZ_CHECK(t.data() >= s.data() && t.data() + t.size() <= s.data() + s.size());
  FUZZ_CHECK(trimSpace(t) == t);
  if (!t.empty()) {
    size_t len;
    FUZZ_CHECK(!isUnicodeSpace(decodeUTF8(t, 0, len)));
  }
  const std::string lower = toLowerASCII(s);
  FUZZ_CHECK(lower.size() == s.size());
  FUZZ_CHECK(looksLikeURL(s) == (toLowerASCII(t).starts_with("http://") || toLowerASCII(t).starts_with("https://")));
}

// Numbers as the page sends them: the plain text reads back to the same value.
void checkNumberText(const uint8_t* data, size_t size) {
  // The first eight bytes are read as a double; NaN and infinities are skipped. The plain text
  // must carry no exponent and must parse back to the exact value.
  if (size < sizeof(double)) return;
  double v;
  std::memcpy(&v, data, sizeof v);
  if (!std::isfinite(v)) return;
  const std::string t = trimFloat(v);
  FUZZ_CHECK(t.find_first_of("eE") == std::string::npos);
  FUZZ_CHECK(std::strtod(t.c_str(), nullptr) == v);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view s = fuzz::asText(data, size);
  checkDecode(s);
  checkMasking(s);
  checkTrim(s);
  checkNumberText(data, size);
  // Every byte value must map to -1 or to 0 through 15.
  for (char c : s) {
    const int d = hexDigitValue(c);
    FUZZ_CHECK(d == -1 || (d >= 0 && d < 16));
  }
  return 0;
}

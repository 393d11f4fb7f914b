#include "update/fold.h"

#include <locale.h>
#include <wctype.h>

#include "core/scrub.h"

namespace plenko {
namespace {

// The C library's Unicode case tables, independent of the process's own locale.
locale_t unicodeLocale() {
  static const locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(nullptr));
  return loc;
}

char32_t lowerOf(char32_t c) {
  locale_t loc = unicodeLocale();
  if (!loc) return c < 0x80 && c >= 'A' && c <= 'Z' ? c + 32 : c;
  return static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), loc));
}

char32_t upperOf(char32_t c) {
  locale_t loc = unicodeLocale();
  if (!loc) return c < 0x80 && c >= 'a' && c <= 'z' ? c - 32 : c;
  return static_cast<char32_t>(towupper_l(static_cast<wint_t>(c), loc));
}

// Two characters fold together when they share a case orbit: the upper-then-lower
// round trip joins forms such as k, K and the Kelvin sign, or s, S and the long s.
bool foldEq(char32_t a, char32_t b) {
  if (a == b) return true;
  if (a < 0x80 && b < 0x80) return lowerOf(a) == lowerOf(b);
  return lowerOf(a) == lowerOf(b) || upperOf(a) == upperOf(b) ||
         lowerOf(upperOf(a)) == lowerOf(upperOf(b));
}

}  // namespace

bool equalFold(std::string_view a, std::string_view b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    size_t la = 1, lb = 1;
    char32_t ca = decodeUTF8(a, i, la);
    char32_t cb = decodeUTF8(b, j, lb);
    if (!foldEq(ca, cb)) return false;
    i += la;
    j += lb;
  }
  return i == a.size() && j == b.size();
}

}  // namespace plenko

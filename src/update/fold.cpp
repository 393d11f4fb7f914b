#include "update/fold.h"

#include <unicode/uchar.h>

#include "core/utf8.h"

namespace plenko {
namespace {

// Unicode simple case folding (the C and S mappings of the Unicode data), without the Turkic
// mappings: the dotted capital I and the dotless small i stay themselves.
char32_t folded(char32_t c) { return static_cast<char32_t>(u_foldCase(static_cast<UChar32>(c), U_FOLD_CASE_DEFAULT)); }

}  // namespace

bool equalFold(std::string_view a, std::string_view b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    size_t la = 1, lb = 1;
    char32_t ca = decodeUTF8(a, i, la);
    char32_t cb = decodeUTF8(b, j, lb);
    if (ca != cb && folded(ca) != folded(cb)) return false;
    i += la;
    j += lb;
  }
  return i == a.size() && j == b.size();
}

}  // namespace plenko

/*
 * Builds case-insensitive globs by turning each ASCII letter into a bracket pair, "a" becoming
 * "[aA]"; other bytes pass unchanged.
 */
#include "platform/picker.h"

namespace plenko {

std::string caseFoldGlob(std::string_view pattern) {
  std::string out;
  for (char c : pattern) {
    char lo = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    if (lo >= 'a' && lo <= 'z') {
      out += '[';
      out += lo;
      out += char(lo - 'a' + 'A');
      out += ']';
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace plenko

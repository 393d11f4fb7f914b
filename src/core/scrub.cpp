#include "core/scrub.h"

#include <plenko/config.h>

#include "core/utf8.h"
#include "core/util.h"

namespace plenko {

long findScheme(std::string_view text) {
  size_t a = text.find("https://");
  size_t b = text.find("http://");
  // npos is the largest size_t, so the smaller position is the earlier match, and the result is
  // npos only when neither scheme occurs.
  size_t p = a < b ? a : b;
  return p == std::string_view::npos ? -1 : static_cast<long>(p);
}

bool isURLEnd(char32_t c) {
  switch (c) {
    // clang-format off
    case U' ': case U'\t': case U'\n': case U'\r': case U'\v': case U'\f':
    case U'\uFF0C': case U'\u3002': case U'\uFF1B': case U'\u3001':
    case U'\uFF09': case U'\u3011': case U'\u300B': case U'\u201D':
    case U'"': case U'\'': case U'<': case U'>':
    case U'\uFF08': case U',': case U';': case U')':
      return true;
    default:
      return false;
      // clang-format on
  }
}

namespace detail {

std::string maskSchemes(std::string_view rest) {
  std::string out;
  out.reserve(rest.size());
  // Each pass copies the text before the address, adds the marker and drops the address from rest;
  // the loop ends when findScheme answers -1.
  for (long at; (at = findScheme(rest)) >= 0;) {
    out += rest.substr(0, static_cast<size_t>(at));
    out += kAddressMarker;
    size_t k = static_cast<size_t>(at);
    while (k < rest.size()) {
      size_t len;
      if (isURLEnd(decodeUTF8(rest, k, len))) break;
      k += len;
    }
    rest.remove_prefix(k);
  }
  out += rest;
  return out;
}

void replaceAll(std::string& s, std::string_view what, std::string_view with) {
  if (what.empty()) return;
  std::string out;
  size_t from = 0;
  // from jumps past each match, so matches never overlap: replacing "aa" in "aaa" changes only the
  // first two bytes.
  for (size_t at; (at = s.find(what, from)) != std::string::npos; from = at + what.size()) {
    out.append(s, from, at - from);
    out += with;
  }
  // what is not empty, so any match moves from past 0; from == 0 therefore means no match, and s
  // is left as it was.
  if (from == 0) return;
  out.append(s, from);
  s = std::move(out);
}

}  // namespace detail

std::string maskAddresses(std::string_view text) { return maskAddressesWith(text, config::kServiceHosts); }

bool looksLikeURL(std::string_view text) {
  std::string t = toLowerASCII(trimSpace(text));
  return t.starts_with("http://") || t.starts_with("https://");
}

}  // namespace plenko

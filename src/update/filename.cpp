/*
 * Turns a download address into a bare name for the program folder and offers the path checks used
 * around it. fileNameOf cuts the address, percentDecode decodes it, and sanitizeName drops
 * separators and refuses "..", so a non-empty result is a single path element.
 */
#include "update/filename.h"

#include "core/paths.h"
#include "core/utf8.h"
#include "core/util.h"
#include "update/fold.h"

namespace plenko {

std::string fileNameOf(std::string_view url) {
  url = url.substr(0, url.find_first_of("?#"));
  while (url.ends_with('/')) url.remove_suffix(1);
  if (size_t k = url.rfind('/'); k != std::string_view::npos) url.remove_prefix(k + 1);
  return sanitizeName(percentDecode(url));
}

std::string percentDecode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    // Both digits must exist and be hex, so a "%" near the end or "%zz" is copied unchanged.
    if (s[i] == '%' && i + 2 < s.size() && hexDigitValue(s[i + 1]) >= 0 && hexDigitValue(s[i + 2]) >= 0) {
      out += static_cast<char>(hexDigitValue(s[i + 1]) * 16 + hexDigitValue(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

std::string sanitizeName(std::string_view s) {
  // NUL is dropped too: this platform's file names end at it, so it could hide the real name.
  std::string kept;
  for (char c : validUTF8(s)) {
    switch (c) {
      case '"':
      case '*':
      case '/':
      case ':':
      case '<':
      case '>':
      case '?':
      case '\\':
      case '|':
      case '\0': continue;
      default: kept += c;
    }
  }
  std::string name(trimSpace(kept));
  if (name.find("..") != std::string::npos) return {};
  return name;
}

std::string_view dottedExt(std::string_view path) {
  size_t k = path.find_last_of("./");
  // A "/" after the last dot means the dot lies in a folder name, so "/a.b/c" has no extension.
  return k == std::string_view::npos || path[k] == '/' ? std::string_view() : path.substr(k);
}

bool samePath(std::string_view a, std::string_view b) { return equalFold(cleanPath(a), cleanPath(b)); }

}  // namespace plenko

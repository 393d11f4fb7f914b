#include "engine/mediafiles.h"

#include <dirent.h>

#include <algorithm>
#include <clocale>
#include <cwctype>

#include "core/dirlist.h"
#include "core/paths.h"
#include "core/util.h"
#include "core/utf8.h"

namespace plenko {

namespace {

// Unicode lower case, character by character, independent of the process's locale.
std::string lowerUnicode(std::string_view s) {
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const unsigned char b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      out += static_cast<char>(b >= 'A' && b <= 'Z' ? b + 32 : b);
      ++i;
      continue;
    }
    size_t len = 1;
    const char32_t c = decodeUTF8(s, i, len);
    if (c == 0xFFFD && len == 1) {  // not UTF-8: keep the byte as it is
      out += s[i];
    } else {
      appendUTF8(out, utf8 ? static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), utf8)) : c);
    }
    i += len;
  }
  return out;
}

// Whether the entry is a regular file, a link being followed to what it names.
bool isRegularTarget(const std::string& full, const dirEntry& e) {
  if (e.type != DT_LNK && e.type != DT_UNKNOWN) return e.type == DT_REG;
  return isRegularFile(full);
}

}  // namespace

std::string extOf(std::string_view path) {
  for (size_t i = path.size(); i-- > 0;) {
    const char c = path[i];
    if (c == '/' || c == '\\') return {};
    if (c == '.') return lowerUnicode(path.substr(i + 1));
  }
  return {};
}

std::vector<std::string> listFiles(const std::string& folder, std::span<const std::string_view> exts) {
  std::vector<std::string> out;
  auto listed = forEachEntry(folder, [&](const dirEntry& e) {
    std::string full = joinPath(folder, e.name);
    // Reading a pipe or a device may block or never end: only regular files are songs or pictures.
    if (!isRegularTarget(full, e)) return;
    const std::string ext = extOf(full);
    if (std::find(exts.begin(), exts.end(), ext) != exts.end()) out.push_back(std::move(full));
  });
  if (!listed) return {};
  std::sort(out.begin(), out.end());  // byte order of the UTF-8 text
  return out;
}

}  // namespace plenko

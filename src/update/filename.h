#pragma once
// The name under which a downloaded update is saved: always one element of the program folder.
#include <string>
#include <string_view>

namespace plenko {

// The last path element of an address (query and fragment dropped), decoded and sanitised.
std::string fileNameOf(std::string_view url);
// "%" followed by two hex digits becomes that byte; everything else is copied.
std::string percentDecode(std::string_view s);
// Drops the characters a file name may not hold and trims it; "" when it holds "..".
std::string sanitizeName(std::string_view s);
// Whether two paths name the same file: clean forms compared case-insensitively.
bool samePath(std::string_view a, std::string_view b);
// The extension of a path's last element, from its last "." on; "" when it has none.
std::string_view dottedExt(std::string_view path);

}  // namespace plenko

#pragma once
// The program's folders: program folder, temp root, data folder, settings file.
#include <initializer_list>
#include <string>
#include <string_view>

#include "core/error.h"

namespace plenko {

// Lexical clean: doubled separators collapsed, "." dropped, ".." resolved.
std::string cleanPath(std::string_view p);
// Joins the non-empty parts with "/" and cleans the result.
std::string joinPath(std::initializer_list<std::string_view> parts);
template <class... P>
std::string joinPath(const P&... parts) {
  return joinPath({std::string_view(parts)...});
}
// The folder part of a path (cleaned), "." for a bare name.
std::string dirName(std::string_view p);
// The last element of a path.
std::string baseName(std::string_view p);

// The program folder, computed once; "." when it cannot be found.
const std::string& exeDir();
// "<program folder>/temp", created on every call; falls back to
// "<system temp>/plenko_temp" when that cannot be created.
std::string tempRoot();
// The same rule for a given program folder.
std::string tempRootFor(std::string_view programDir);
std::string dataDir();
std::string settingsFile();

// Creates a folder and its missing parents (0755). A failure reads "mkdir <folder>: <reason>".
Result<void> makeDirs(std::string_view path);

}  // namespace plenko

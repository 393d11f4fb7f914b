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
// The path made absolute, with the links of the part that exists resolved and the rest cleaned
// lexically: where a file would land that is written at this path.
std::string resolvedPath(std::string_view p);
// Whether `path` is the folder `dir` or lies below it, both resolved (resolvedPath).
bool liesAtOrBelow(std::string_view path, std::string_view dir);
// The folder part of a path (cleaned), "." for a bare name.
std::string dirName(std::string_view p);
// The last element of a path.
std::string baseName(std::string_view p);

// The running program's own file as its user keeps it: the AppImage when the program runs from
// one, else the program file; computed once, "" when the system does not tell.
const std::string& ownProgramFile();
// The same rule for given values: `exe` the program file, `appImage` and `appDir` the
// environment's APPIMAGE and APPDIR (null when unset). The AppImage counts only when it names a
// regular file and `exe` lies inside APPDIR, the AppImage's mount.
std::string ownProgramFileFrom(const std::string& exe, const char* appImage, const char* appDir);

// The program folder: the folder of ownProgramFile, computed once; "." when it cannot be found.
const std::string& exeDir();
// "<program folder>/temp", created on every call, when this user may make folders and files in it.
// When that cannot be created or written (another user's, a read-only mount), a folder of this
// user's own in the system temp folder: "plenko_temp-<uid>", 0700, used only when it is a real
// folder (no link) that this user owns and no one else may write; when it is not, a fresh private
// folder "plenko_temp-<uid>-XXXXXX" made once and kept for the process, and nothing in the other
// is touched. When no folder of the user's can be made, "<program folder>/temp" is still the
// answer and the file calls in it fail.
std::string tempRoot();
// The same rule for a given program folder.
std::string tempRootFor(std::string_view programDir);
std::string dataDir();
std::string settingsFile();

// Creates a folder and its missing parents (0755). A failure reads "mkdir <folder>: <reason>".
Result<void> makeDirs(std::string_view path);

}  // namespace plenko

#pragma once
// Listing a folder: the one way the program reads the names in a folder.
#include <functional>
#include <string>
#include <string_view>

#include "core/error.h"

namespace plenko {

// One entry of a listing: its name, and its type as the listing reports it (a d_type value:
// DT_DIR, DT_REG, DT_LNK for a link, which is never followed, ...; DT_UNKNOWN when the file
// system does not tell, so that the caller must look the entry up itself).
struct dirEntry {
  std::string_view name;
  unsigned char type;
};
using dirVisitor = std::function<void(const dirEntry&)>;

// Whether an entry of the folder `dir` is a folder itself (a link to one is not), looked up when
// the listing does not tell.
bool isFolderEntry(const std::string& dir, const dirEntry& e);

// Calls `each` for every entry of the folder `path` but "." and "..", in the order the system
// lists them. A failure reads "open <path>: <reason>" or "read <path>: <reason>"; the entries
// before a failed read have been visited.
Result<void> forEachEntry(const std::string& path, const dirVisitor& each);
// The same for a folder open as `dirFd`, listed from its start; `dirFd` stays open and the
// caller's. A failure names the folder `shown`.
Result<void> forEachEntry(int dirFd, std::string_view shown, const dirVisitor& each);

}  // namespace plenko

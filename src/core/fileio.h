#pragma once
// Whole files: reading one, replacing one so that it is never seen half written, and the path
// of the running program.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"

namespace plenko {

// Reads a whole file; nullopt when it cannot be read.
std::optional<std::string> readFile(const std::string& path);

// Writes a whole file through a temporary file in the same folder, flushed to disk and renamed
// over `path`. A failure reads "write <path>: <reason>" or "rename <path>: <reason>".
Result<void> writeFileAtomic(const std::string& path, std::string_view bytes, unsigned mode = 0644);

// Flushes a completely written temporary file to disk, closes `fd` (always) and renames `temp`
// over `target`: the content is on disk before the name points at it, so a crash never leaves
// a cut file under the final name. A failure tells its step by its kind (SyncFailed,
// CloseFailed, RenameFailed) with errno's value as its code, and reads "sync <temp>: <reason>",
// "close <temp>: <reason>" or "rename <temp> <target>: <reason>"; the temporary file is then
// left to the caller. `sync` replaces fsync (tests); empty means fsync.
using SyncFn = std::function<int(int fd)>;
Result<void> syncAndRename(int fd, const std::string& temp, const std::string& target, const SyncFn& sync = {});
// The step that failed in syncAndRename: "sync", "close" or "rename".
std::string_view failedStep(const Error& e);

// The running program's file, "" when the system does not tell.
std::string programPath();

}  // namespace plenko

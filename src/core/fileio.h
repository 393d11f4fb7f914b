#pragma once
// Whole files: reading one, replacing one so that it is never seen half written, and the path
// of the running program.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace plenko {

// Reads a whole file; nullopt when it cannot be read.
std::optional<std::string> readFile(const std::string& path);

// Writes a whole file through a temporary file in the same folder, flushed to disk and renamed
// over `path`. Answers the system's error text on failure, "" on success.
std::string writeFileAtomic(const std::string& path, std::string_view bytes, unsigned mode = 0644);

// Flushes a completely written temporary file to disk, closes `fd` (always) and renames `temp`
// over `target`: the content is on disk before the name points at it, so a crash never leaves
// a cut file under the final name. Answers nullptr, or the step that failed ("sync", "close",
// "rename") with errno telling why; the temporary file is then left to the caller. `sync`
// replaces fsync (tests); empty means fsync.
using SyncFn = std::function<int(int fd)>;
const char* syncAndRename(int fd, const std::string& temp, const std::string& target, const SyncFn& sync = {});

// The running program's file, "" when the system does not tell.
std::string programPath();

}  // namespace plenko

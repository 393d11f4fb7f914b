#pragma once
// Whole files: reading one, replacing one so that it is never seen half written, and the path
// of the running program.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/error.h"
#include "core/fdio.h"

namespace plenko {

// Reads a whole regular file; nullopt when it cannot be read or is none (a pipe, a device, a
// folder). It never waits to open one.
std::optional<std::string> readFile(const std::string& path);

// Writes a whole file through a temporary file in the same folder ("<path>.<pid>.<n>.tmp", a
// name of its own for each call), flushed to disk and renamed over `path`, whose folder is then
// flushed too. A failure reads "open <path>: <reason>", "write <path>: <reason>" or
// "rename <path>: <reason>"; no temporary file is left. A failed flush of the folder reads as a
// failed write, though `path` already holds the new bytes then.
Result<void> writeFileAtomic(const std::string& path, std::string_view bytes, unsigned mode = 0644);

// Replaces fsync when a file is committed (tests): answers 0, or -1 with errno set.
using SyncFn = std::function<int(int fd)>;

// A file written under a hidden name beside its target, that takes the target's name only once
// complete: its content is on disk before the name points at it, so neither a failed write nor
// a crash ever leaves a cut file under the target's name. The owner holds the hidden file's
// descriptor and removes the hidden file when it goes uncommitted. Moving hands both on.
class besideFile {
 public:
  // Creates the hidden file `temp` for `target`, opened with open(2)'s `flags` (O_CREAT and
  // O_CLOEXEC are added: O_EXCL never takes an existing file, O_TRUNC empties one) and `mode`.
  // A failure has kind OpenFailed with errno's value as its code and reads "open <temp>: <reason>".
  static Result<besideFile> create(std::string temp, std::string target, int flags, unsigned mode);
  // Takes over `temp`, finished by another writer (a child process that wrote it by its path):
  // it is opened for the commit, and removed at once when it cannot be. A failure reads as
  // create's.
  static Result<besideFile> adopt(std::string temp, std::string target);

  besideFile(besideFile&& o) noexcept;
  besideFile& operator=(besideFile&& o) noexcept;
  besideFile(const besideFile&) = delete;
  besideFile& operator=(const besideFile&) = delete;
  ~besideFile() { drop(); }

  int fd() const { return fd_.get(); }
  const std::string& path() const { return temp_; }

  // Flushes the hidden file to disk, closes it, renames it over the target and flushes the
  // target's folder, so that the new name lasts. A failure tells its step by its kind
  // (SyncFailed, CloseFailed, RenameFailed) with errno's value as its code and reads
  // "sync <temp>: <reason>", "close <temp>: <reason>" or "rename <temp> <target>: <reason>"; the
  // hidden file is then removed and the target is left as it was. The folder's flush comes after
  // the rename: when it fails (SyncFailed, "sync folder <folder>: <reason>") the target already
  // holds the new file, which a power loss may yet take back. `sync` replaces the file's fsync;
  // empty means fsync. Either way the owner holds nothing after.
  Result<void> commit(const SyncFn& sync = {});

 private:
  besideFile(std::string temp, std::string target, ownedFd fd)
      : temp_(std::move(temp)), target_(std::move(target)), fd_(std::move(fd)) {}
  // Closes and removes an uncommitted hidden file.
  void drop();

  std::string temp_;  // "" once committed, dropped or moved away
  std::string target_;
  ownedFd fd_;
};

// The step that failed in a commit: "sync", "close" or "rename".
std::string_view failedStep(const Error& e);

// The running program's file, "" when the system does not tell.
std::string programPath();

}  // namespace plenko

#pragma once
// The staging folder of one unpacking: entries are written there, checked against what already
// lies in the destination, and moved into place together at the end.
#include <sys/stat.h>

#include <set>
#include <span>
#include <string>
#include <vector>

#include "component/unpack_hooks.h"
#include "core/error.h"
#include "core/fdio.h"

namespace plenko {

// A path below the destination, one element at a time.
using Elements = std::vector<std::string>;

class Stage {
 public:
  // Makes the staging folder (kUnpackStagingName) in the open destination folder `baseFd`, whose
  // path is `base`; `archiveFile` is the archive being read, which is never replaced.
  static Result<Stage> make(int baseFd, std::string base, const struct stat& archiveFile);

  // The destination path of `elems`, as messages name it.
  std::string shownPath(std::span<const std::string> elems) const;

  // A folder entry: fails as making the folder in the destination would, else makes it staged.
  Result<void> folder(const Elements& elems);
  // A file entry: fails as writing it in the destination would; false when its target is the
  // archive itself, which is skipped.
  Result<bool> fileWanted(const Elements& elems);
  // A new staged file for `elems`, its folders made on the way; whatever was staged there
  // before is removed first, never written through.
  Result<ownedFd> create(const Elements& elems);

  // Syncs the staged files, then moves every staged entry into the destination: a file replaces
  // what was there (a link, a hard link, a FIFO are replaced, not written through), a folder is
  // merged into a folder and replaces a link. What holds a program file is moved last, and what
  // the staged programs replace is removed just before. The staging folder is left for discard().
  Result<void> commit();
  // Removes the staging folder, then lets go of its lock.
  void discard();

 private:
  Stage(int baseFd, std::string base, const struct stat& archiveFile, ownedFd stageFd)
      : baseFd_(baseFd), base_(std::move(base)), archive_(archiveFile), stageFd_(std::move(stageFd)) {}

  Result<bool> checkDestination(const Elements& elems, bool isFolder) const;
  Result<int> enterStaged(std::span<const std::string> elems);
  Result<void> removeReplacedPrograms() const;
  Result<void> merge(int fromFd, int toFd, const Elements& at, const UnpackHooks& h) const;

  int baseFd_;
  std::string base_;
  struct stat archive_;
  ownedFd stageFd_;  // also holds the staging folder's lock
  // The staged folder last entered, kept open for the entries that follow in it.
  Elements stagedAt_;
  ownedFd stagedDir_;
  // The staged paths ("a/b") that are, or hold, a file named like a program.
  std::set<std::string> holders_;
  // The staged program files.
  std::set<Elements> programs_;
};

}  // namespace plenko

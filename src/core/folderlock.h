#pragma once
// Whether a working folder is in use: a job's folder in the temp root, an unpack's staging folder.
// Several programs may share one place, and each sweep must spare the folder of a piece of work
// that still runs in another. The work holds an advisory lock on its folder for its whole life;
// the lock goes with the process that holds it, so the folder of work that crashed is free to
// sweep at once.
#include <string>

#include "core/fdio.h"

namespace plenko {

// Locks the work's own fresh folder until the answer is closed, waiting while a sweep holds it.
// Empty, with errno set, when the folder cannot be opened, or when a sweep removed it before the
// lock was taken (ENOENT).
ownedFd lockFolder(const std::string& dir);

// The sweep's look at a folder, taken without waiting: `inUse` when live work holds its lock;
// otherwise `lock` holds it while the folder goes (empty when it could not be opened).
struct sweepLock {
  bool inUse = false;
  ownedFd lock;
};
sweepLock tryLockFolder(const std::string& dir);

}  // namespace plenko

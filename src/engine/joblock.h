#pragma once
// Whether a job folder is in use. Several programs may share one temp root, and each job's sweep
// must spare the folder of a job that still runs in another. A job holds an advisory lock on its
// folder for its whole life; the lock goes with the process that holds it, so the folder of a job
// that crashed is free to sweep at once.
#include <string>

#include "core/fdio.h"

namespace plenko {

// Locks the job's own fresh folder until the answer is closed, waiting while a sweep holds it.
// Empty when the folder cannot be opened, or when a sweep removed it before the lock was taken.
ownedFd lockJobFolder(const std::string& dir);

// The sweep's look at a job folder, taken without waiting: `inUse` when a live job holds its
// lock; otherwise `lock` holds it while the folder goes (empty when it could not be opened).
struct sweepLock {
  bool inUse = false;
  ownedFd lock;
};
sweepLock tryLockJobFolder(const std::string& dir);

}  // namespace plenko

#include "core/folderlock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>

namespace plenko {
namespace {

ownedFd openFolder(const std::string& dir) {
  return ownedFd{::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
}

}  // namespace

ownedFd lockFolder(const std::string& dir) {
  ownedFd fd = openFolder(dir);
  if (!fd) return {};
  // A file system without locks leaves the folder unguarded, as before.
  while (::flock(fd.get(), LOCK_EX) != 0 && errno == EINTR) {
  }
  // A sweep may have taken the fresh folder between its creation and this lock: once the lock is
  // ours, the path must still name the folder that is locked.
  struct stat held {};
  struct stat named {};
  if (::fstat(fd.get(), &held) != 0 || ::lstat(dir.c_str(), &named) != 0) return {};
  if (held.st_dev != named.st_dev || held.st_ino != named.st_ino) {
    errno = ENOENT;
    return {};
  }
  return fd;
}

sweepLock tryLockFolder(const std::string& dir) {
  sweepLock s;
  s.lock = openFolder(dir);
  if (s.lock && ::flock(s.lock.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
    s.inUse = true;
    s.lock.reset();
  }
  return s;
}

}  // namespace plenko

#include "component/install_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <thread>
#include <utility>

#include "core/format.h"
#include "core/paths.h"

namespace plenko {
namespace {

// An exclusive flock on `fd`, polled while another holds it: 0, or the errno that refused it.
int takeLock(int fd, const std::function<void()>& waiting) {
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return 0;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return errno;
    if (waiting) waiting();
    std::this_thread::sleep_for(kInstallLockPoll);
  }
}

// bin/ itself, locked. A bin/ that was replaced while this start waited is locked anew, so that
// every start holds the folder its download goes into.
Result<ownedFd> lockFolder(const std::string& binDir, const std::function<void()>& waiting) {
  for (;;) {
    if (auto made = makeDirs(binDir); !made) return fail(withKind(made.error(), ErrorKind::OpenFailed));
    ownedFd fd{::open(binDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (!fd) return fail(pathError("open", binDir));
    if (const int err = takeLock(fd.get(), waiting); err != 0) return fail(pathError("flock", binDir, err));
    struct stat held {};
    struct stat now {};
    if (::fstat(fd.get(), &held) != 0) return fail(pathError("fstat", binDir));
    if (::stat(binDir.c_str(), &now) != 0) {
      if (errno == ENOENT) continue;
      return fail(pathError("stat", binDir));
    }
    if (held.st_dev == now.st_dev && held.st_ino == now.st_ino) return fd;
  }
}

// The lock file, made when missing, locked. Opened without waiting and never followed: a pipe or
// a link in its place holds nothing up and is no lock.
Result<ownedFd> lockFile(const std::string& binDir, const std::function<void()>& waiting) {
  const std::string path = joinPath(binDir, kInstallLockName);
  constexpr int kHow = O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  // Opened for writing where it may be: a file system that locks byte ranges (NFS) locks only such.
  ownedFd fd{::open(path.c_str(), O_RDWR | kHow, 0666)};
  if (!fd && errno == EACCES) fd = ownedFd{::open(path.c_str(), O_RDONLY | kHow, 0666)};
  if (!fd) return fail(pathError("open", path));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return fail(pathError("fstat", path));
  if (!S_ISREG(st.st_mode)) return fail("open %s: not a regular file", path);
  if (const int err = takeLock(fd.get(), waiting); err != 0) return fail(pathError("flock", path, err));
  return fd;
}

}  // namespace

Result<InstallLock> lockInstall(const std::string& binDir, const std::function<void()>& waiting) {
  InstallLock held;
  auto folder = lockFolder(binDir, waiting);
  if (!folder && folder.error().kind == ErrorKind::OpenFailed) return fail(folder.error());
  if (folder) held.folder = std::move(*folder);
  // Then the file, which a start of an earlier version may hold.
  auto file = lockFile(binDir, waiting);
  if (file) held.file = std::move(*file);
  if (!folder && !file) return fail("%s; %s", folder.error().msg, file.error().msg);
  return held;
}

}  // namespace plenko

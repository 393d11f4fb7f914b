#include "component/install_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <thread>

#include "core/paths.h"

namespace plenko {

ownedFd lockInstall(const std::string& binDir, const std::function<void()>& waiting) {
  if (!makeDirs(binDir)) return {};
  const std::string path = joinPath(binDir, kInstallLockName);
  // Opened without waiting and never followed: a pipe or a link in its place holds nothing up.
  ownedFd fd{::open(path.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666)};
  struct stat st {};
  if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  for (;;) {
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) return fd;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return {};
    if (waiting) waiting();
    std::this_thread::sleep_for(kInstallLockPoll);
  }
}

}  // namespace plenko

#pragma once
// Unpacking in a child process whose files may not grow past a size: a write past it fails, as
// on a full disk, or kills the child mid-unpack, as a crash or a power cut would end it.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "component/package.h"
#include "component/unpack_hooks.h"
#include "core/fdio.h"
#include "support/child.h"
#include "support/wait.h"

namespace plenko::testing {

enum class PastTheSize { WriteFails, Killed };

// Answers the child's wait status: exit 0 when the unpack succeeded, 1 when it failed.
inline int unpackInChild(const std::string& archive, const std::string& dest, rlim_t maxFileSize, PastTheSize then) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    ::signal(SIGXFSZ, then == PastTheSize::Killed ? SIG_DFL : SIG_IGN);
    const rlimit size{maxFileSize, maxFileSize};
    ::setrlimit(RLIMIT_FSIZE, &size);
    ::_exit(extract7z(archive, dest) ? 0 : 1);
  }
  int status = -1;
  if (pid > 0) ::waitpid(pid, &status, 0);
  return status;
}

// An unpack in a child process that stops right after its `moves`-th move into place and waits
// there, holding what it holds, until it is killed, as a crash amid the final moves ends it.
class UnpackStoppedInMoves {
 public:
  UnpackStoppedInMoves(const std::string& archive, const std::string& dest, int moves) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    ownedFd told{fds[0]};
    ownedFd tell{fds[1]};
    child_ = std::make_unique<ChildProcess>([&] {
      told.close();
      int done = 0;
      UnpackHooks hooks;
      hooks.moved = [&](const std::string&) {
        if (++done != moves) return;
        if (::write(tell.get(), "m", 1) != 1) ::_exit(5);
        for (;;) ::pause();
      };
      setUnpackHooks(std::move(hooks));
      auto r = extract7z(archive, dest);
      return r ? std::string("unpacked") : r.error().msg;
    });
    tell.close();
    // The child says so at the move, or ends without reaching it (the pipe then reads its end).
    pollfd p{told.get(), POLLIN, 0};
    char c = 0;
    stopped_ = ::poll(&p, 1, static_cast<int>(kHangLimit.count() * 1000)) == 1 && ::read(told.get(), &c, 1) == 1;
  }
  // Whether the unpack reached that move; false when it ended before.
  bool stopped() const { return stopped_; }
  void kill() { child_->kill(); }

 private:
  std::unique_ptr<ChildProcess> child_;
  bool stopped_ = false;
};

}  // namespace plenko::testing

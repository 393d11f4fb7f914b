#pragma once
// Unpacking in a child process whose files may not grow past a size: a write past it fails, as
// on a full disk, or kills the child mid-unpack, as a crash or a power cut would end it.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "component/package.h"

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

}  // namespace plenko::testing

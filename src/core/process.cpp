/*
 * Starts child processes with posix_spawnp, wiring each standard stream to /dev/null, a truncated
 * file or a pipe whose other end ChildProcess keeps, and closing every other descriptor in the
 * child. A ChildProcess owns the pid and its pipe ends: drain reads stdout and stderr together
 * until both close, and waitChecked reaps the child once, leaving pid_ at -1. Destroying or
 * overwriting a ChildProcess that still holds a pid kills it with SIGKILL and reaps it.
 * startHidden and startFileHidden run a program with all three streams on /dev/null and reap it on
 * a detached thread.
 */
#include "core/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "core/fdio.h"
#include "core/paths.h"

// Passed to posix_spawnp so the child inherits this process's environment.
extern char** environ;

namespace plenko {
namespace {

// The start failure: a bare name not found or not runnable on the search path is
// "exec: "name": executable file not found in $PATH"; any other is
// "fork/exec <program>: <system message>", or "<file name>: <system message>" when asked for.
std::string spawnError(const SpawnRequest& req, int err) {
  const std::string& program = req.program;
  // Only the last element of the program is named: "/opt/x/tool" failing with ENOENT reads "tool:
  // No such file or directory".
  if (req.nameByFileName) return strf("%s: %s", baseName(program), std::strerror(err));
  // Only a bare name is searched on the path, so only for it do ENOENT and EACCES mean "not
  // found".
  if (program.find('/') == std::string::npos && (err == ENOENT || err == EACCES))
    return strf("exec: %q: executable file not found in $PATH", program);
  return strf("fork/exec %s: %s", program, std::strerror(err));
}

// The start's file actions and attributes, destroyed when the start is over.
struct spawnActions {
  posix_spawn_file_actions_t fa;
  spawnActions() { posix_spawn_file_actions_init(&fa); }
  ~spawnActions() { posix_spawn_file_actions_destroy(&fa); }
  spawnActions(const spawnActions&) = delete;
  spawnActions& operator=(const spawnActions&) = delete;
};
struct spawnAttributes {
  posix_spawnattr_t attr;
  spawnAttributes() { posix_spawnattr_init(&attr); }
  ~spawnAttributes() { posix_spawnattr_destroy(&attr); }
  spawnAttributes(const spawnAttributes&) = delete;
  spawnAttributes& operator=(const spawnAttributes&) = delete;
};

// An exit gives its code; a death by signal gives 128 plus the signal, so SIGKILL (9) gives 137;
// anything else passes the raw status.
uint32_t decodeStatus(int status) {
  if (WIFEXITED(status)) return static_cast<uint32_t>(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return 128u + static_cast<uint32_t>(WTERMSIG(status));
  return static_cast<uint32_t>(status);
}

}  // namespace

// Only a disposition still at default is changed, so a write to a closed pipe or past the file
// size limit fails with an error instead of ending the process, and a handler installed elsewhere
// stays.
void ignoreWriteSignals() {
  for (int sig : {SIGPIPE, SIGXFSZ}) {
    struct sigaction old {};
    if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_DFL) ::signal(sig, SIG_IGN);
  }
}

ChildProcess::ChildProcess(ChildProcess&& o) noexcept
    : pid_(std::exchange(o.pid_, -1)), in_(std::move(o.in_)), out_(std::move(o.out_)), err_(std::move(o.err_)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& o) noexcept {
  if (this != &o) {
    // The target's own child is killed and reaped first, so its pid is not left behind.
    if (pid_ > 0) kill();
    pid_ = std::exchange(o.pid_, -1);
    in_ = std::move(o.in_);
    out_ = std::move(o.out_);
    err_ = std::move(o.err_);
  }
  return *this;
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0) kill();
}

void ChildProcess::closeStdin() { in_.reset(); }

Result<void> ChildProcess::writeAll(std::string_view bytes) {
  if (!in_) return fail("write |1: %v", std::strerror(EBADF));
  return plenko::writeAll(in_.get(), bytes, "|1");
}

void ChildProcess::drain(const std::function<void(std::string_view)>& onStdout,
                         const std::function<void(std::string_view)>& onStderr) {
  char buf[65536];
  for (;;) {
    pollfd fds[2];
    int n = 0;
    if (out_) fds[n++] = {out_.get(), POLLIN, 0};
    if (err_) fds[n++] = {err_.get(), POLLIN, 0};
    if (n == 0) return;
    // Blocks with no time limit until an open end is readable or closed.
    if (::poll(fds, static_cast<nfds_t>(n), -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    for (int k = 0; k < n; ++k) {
      // POLLHUP and POLLERR are read too: the read then gives 0 or -1, the end is closed, and the
      // loop ends once both are.
      if (!(fds[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ownedFd& fd = fds[k].fd == out_.get() ? out_ : err_;
      const auto& sink = fds[k].fd == out_.get() ? onStdout : onStderr;
      ssize_t got = ::read(fd.get(), buf, sizeof buf);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        fd.reset();
        continue;
      }
      if (sink) sink(std::string_view(buf, static_cast<size_t>(got)));
    }
  }
}

// A failed wait answers 0, like a clean exit; waitChecked tells them apart.
uint32_t ChildProcess::wait() { return waitChecked().value_or(0); }

Result<uint32_t> ChildProcess::waitChecked() {
  if (pid_ <= 0) return fail("wait: %v", std::strerror(ECHILD));
  int status = 0;
  pid_t r;
  do {
    r = ::waitpid(pid_, &status, 0);
  } while (r < 0 && errno == EINTR);
  // Cleared even when waitpid fails, so the child is never waited for or killed twice.
  pid_ = -1;
  if (r < 0) return fail("wait: %v", std::strerror(errno));
  return decodeStatus(status);
}

void ChildProcess::kill() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  closeStdin();
  (void)wait();
}

Result<ChildProcess> spawnProcess(const SpawnRequest& req) {
  ignoreWriteSignals();
  if (req.program.empty()) return fail("exec: no command");
  spawnActions actions;
  posix_spawn_file_actions_t* fa = &actions.fa;
  // These keep the child's ends open until posix_spawnp has duplicated them; they close on return,
  // leaving only the child's copies. O_CLOEXEC keeps our own ends out of the child.
  std::vector<ownedFd> childEnds;  // the child's own copies are made at the start

  ChildProcess child;
  const Stdio* streams[3] = {&req.in, &req.out, &req.err};
  ownedFd* ours[3] = {&child.in_, &child.out_, &child.err_};
  for (int target = 0; target < 3; ++target) {
    const Stdio& s = *streams[target];
    switch (s.kind) {
      case Stdio::Kind::Null:
        posix_spawn_file_actions_addopen(fa, target, "/dev/null", target == 0 ? O_RDONLY : O_WRONLY, 0);
        break;
      case Stdio::Kind::File: {
        ownedFd fd{::open(s.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)};
        // Returning here drops `child`, closing any pipe ends made so far; no process exists yet.
        if (!fd) return fail("%s", pathError("open", s.path));
        posix_spawn_file_actions_adddup2(fa, fd.get(), target);
        childEnds.push_back(std::move(fd));
        break;
      }
      case Stdio::Kind::Pipe: {
        int p[2];
        if (::pipe2(p, O_CLOEXEC) != 0) {
          return fail(withKind(errf("pipe: %v", std::strerror(errno)), ErrorKind::NoPipe));
        }
        // For stdin the child reads and we keep the write end; for stdout and stderr it is the
        // other way round.
        const bool childReads = target == 0;
        ownedFd childEnd{childReads ? p[0] : p[1]};
        *ours[target] = ownedFd{childReads ? p[1] : p[0]};
        posix_spawn_file_actions_adddup2(fa, childEnd.get(), target);
        childEnds.push_back(std::move(childEnd));
        break;
      }
    }
  }
  // Runs after the dup2 actions, so only descriptors 0 to 2 survive into the child.
  posix_spawn_file_actions_addclosefrom_np(fa, 3);

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(req.program.c_str()));
  for (const auto& a : req.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  // The child starts with default signal handling, whatever this process ignores.
  spawnAttributes attributes;
  posix_spawnattr_t* attr = &attributes.attr;
  sigset_t all;
  sigemptyset(&all);
  sigaddset(&all, SIGPIPE);
  sigaddset(&all, SIGXFSZ);
  // Ignored dispositions survive exec, so the two signals ignoreWriteSignals may have ignored are
  // reset, and the empty mask unblocks every signal.
  posix_spawnattr_setsigdefault(attr, &all);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(attr, &none);
  posix_spawnattr_setflags(attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  pid_t pid = -1;
  int rc = ::posix_spawnp(&pid, req.program.c_str(), fa, attr, argv.data(), environ);
  // posix_spawnp returns the error number itself rather than setting errno.
  if (rc != 0) return fail(Error{spawnError(req, rc)});
  child.pid_ = pid;
  return child;
}

namespace {

Result<void> startDetached(const SpawnRequest& req) {
  auto child = spawnProcess(req);
  if (!child) return fail("启动失败：%v", child.error());
  // Only waits for the exit; nobody is told how the program ends.
  std::thread([c = std::move(*child)]() mutable { (void)c.wait(); }).detach();
  return {};
}

}  // namespace

Result<void> startHidden(const std::string& program, const std::vector<std::string>& args) {
  return startDetached({program, args, Stdio::null(), Stdio::null(), Stdio::null()});
}

Result<void> startFileHidden(const std::string& path, const std::vector<std::string>& args) {
  return startDetached({path, args, Stdio::null(), Stdio::null(), Stdio::null(), true});
}

}  // namespace plenko

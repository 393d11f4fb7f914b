#include "support/child.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <utility>

#include "core/fdio.h"

namespace plenko::testing {

ChildProcess::ChildProcess(std::function<std::string()> work) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return;
  pid_ = ::fork();
  if (pid_ == 0) {
    ::setpgid(0, 0);
    ::close(fds[0]);
    std::string said;
    try {
      said = work();
    } catch (...) {
      ::_exit(3);
    }
    ::_exit(writeAll(fds[1], said, "answer") ? 0 : 4);
  }
  ::close(fds[1]);
  if (pid_ < 0) {
    ::close(fds[0]);
    return;
  }
  ::setpgid(pid_, pid_);  // also here, so that a kill right after the fork reaches the group
  from_ = fds[0];
}

ChildProcess::~ChildProcess() { kill(); }

void ChildProcess::kill() {
  if (pid_ > 0) {
    ::kill(-pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  if (from_ >= 0) ::close(std::exchange(from_, -1));
}

std::optional<std::string> ChildProcess::answer(std::chrono::seconds limit) {
  if (pid_ <= 0) return std::nullopt;
  const auto until = std::chrono::steady_clock::now() + limit;
  std::string said;
  char buf[4096];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      kill();
      return std::nullopt;
    }
    pollfd p{from_, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready <= 0) continue;  // interrupted or timed out: the limit is checked above
    const ssize_t n = ::read(from_, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    said.append(buf, static_cast<size_t>(n));
  }
  // The answer is complete once the child has gone; what it started and left behind goes with
  // its group before the child is reaped, while the group's number is still its own.
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
  }
  ::kill(-pid_, SIGKILL);
  int status = 0;
  ::waitpid(std::exchange(pid_, -1), &status, 0);
  ::close(std::exchange(from_, -1));
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return said;
}

std::optional<std::string> runInChild(std::function<std::string()> work, std::chrono::seconds limit) {
  ChildProcess child(std::move(work));
  return child.answer(limit);
}

bool dropRootPrivileges() {
  if (::geteuid() != 0) return true;
  const uid_t nobody = 65534;
  return ::setgroups(0, nullptr) == 0 && ::setresgid(nobody, nobody, nobody) == 0 &&
         ::setresuid(nobody, nobody, nobody) == 0;
}

namespace {

std::string reason(const char* step) { return std::string(step) + ": " + std::strerror(errno); }

// Whether any mount of this view passes its changes on to other views.
bool anyMountShared() {
  std::ifstream in("/proc/self/mountinfo");
  const std::string all{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  return !in.is_open() || all.find(" shared:") != std::string::npos;
}

// Enters a mount view of this process's own whose new mounts reach no other process.
std::string enterOwnMountView() {
  if (::unshare(CLONE_NEWNS) == 0) {
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0) return "";
    // In a changed root "/" is no mount point; a view without shared mounts has nobody to tell.
    return anyMountShared() ? "the mounts are shared with other views and cannot be made private" : "";
  }
  // Without the right to that, a user view of our own gives it: mounts made in such a view never
  // propagate back. The caller's ids become root's there.
  const uid_t uid = ::geteuid();
  const gid_t gid = ::getegid();
  if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return reason("unshare");
  auto put = [](const char* file, const std::string& text) {
    ownedFd fd{::open(file, O_WRONLY | O_CLOEXEC)};
    return fd && writeAll(fd.get(), text, file);
  };
  if (!put("/proc/self/setgroups", "deny") || !put("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
      !put("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
    return reason("id map");
  return "";
}

}  // namespace

std::string mountReadOnlyInOwnView(const std::string& folder) {
  if (std::string why = enterOwnMountView(); !why.empty()) return why;
  struct statvfs vfs {};
  if (::statvfs(folder.c_str(), &vfs) != 0) return reason("statvfs");
  // A remount must keep the flags of the mount it came from (a user view may not drop them).
  unsigned long keep = 0;
  const std::pair<unsigned long, unsigned long> flags[] = {{ST_NOSUID, MS_NOSUID},         {ST_NODEV, MS_NODEV},
                                                           {ST_NOEXEC, MS_NOEXEC},         {ST_NOATIME, MS_NOATIME},
                                                           {ST_NODIRATIME, MS_NODIRATIME}, {ST_RELATIME, MS_RELATIME}};
  for (const auto& [st, ms] : flags) {
    if (vfs.f_flag & st) keep |= ms;
  }
  if (::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0) return reason("bind mount");
  if (::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY | keep, nullptr) != 0)
    return reason("read-only remount");
  return "";
}

std::string showInOwnView(const std::string& folder, const std::string& onto) {
  if (std::string why = enterOwnMountView(); !why.empty()) return why;
  if (::mount(folder.c_str(), onto.c_str(), nullptr, MS_BIND, nullptr) != 0) return reason("bind mount");
  return "";
}

}  // namespace plenko::testing

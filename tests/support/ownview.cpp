#include "support/ownview.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "core/fdio.h"

namespace plenko::testing {
namespace {

std::string reason(const char* step) { return std::string(step) + ": " + std::strerror(errno); }

bool put(const char* file, const std::string& text) {
  ownedFd fd{::open(file, O_WRONLY | O_CLOEXEC)};
  return fd && writeAll(fd.get(), text, file);
}

// Whether any mount of this view passes its changes on to other views.
bool anyMountShared() {
  std::ifstream in("/proc/self/mountinfo");
  const std::string all{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  return !in.is_open() || all.find(" shared:") != std::string::npos;
}

}  // namespace

std::string showInOwnView(const std::string& folder, const std::string& onto) {
  if (::unshare(CLONE_NEWNS) != 0) {
    // Without the right to a mount view, a user view of our own gives it; the caller's ids
    // become root's there.
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return reason("unshare");
    if (!put("/proc/self/setgroups", "deny") || !put("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !put("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
      return reason("id map");
  }
  // The bind mount below must not pass on to the view it came from. In a changed root "/" is
  // no mount point; a view without shared mounts has nobody to tell.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 && anyMountShared())
    return "the mounts are shared with other views and cannot be made private";
  if (::mount(folder.c_str(), onto.c_str(), nullptr, MS_BIND, nullptr) != 0) return reason("bind mount");
  return "";
}

}  // namespace plenko::testing

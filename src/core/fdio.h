#pragma once
// The owners of a file descriptor and of a folder listing, whole-buffer writes to a descriptor,
// and the system's error text for a failed file call.
#include <dirent.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "core/error.h"

namespace plenko {

// The one owner of a file descriptor: closed when the owner goes, is reset or is assigned
// another. Moving hands the descriptor on; -1 stands for none.
class ownedFd {
 public:
  ownedFd() = default;
  explicit ownedFd(int fd) : fd_(fd) {}
  ownedFd(ownedFd&& o) noexcept : fd_(o.release()) {}
  ownedFd& operator=(ownedFd&& o) noexcept {
    reset(o.release());
    return *this;
  }
  ownedFd(const ownedFd&) = delete;
  ownedFd& operator=(const ownedFd&) = delete;
  ~ownedFd() { reset(); }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

  // Closes the descriptor held (if any) and takes `fd` instead.
  void reset(int fd = -1) {
    if (fd_ >= 0 && fd_ != fd) ::close(fd_);
    fd_ = fd;
  }
  // Hands the descriptor over to the caller, who closes it from now on.
  int release() { return std::exchange(fd_, -1); }
  // Closes now and answers what close answered: 0, or -1 with errno telling why. A written
  // file's last error can show here, so writers check it. 0 when nothing was held.
  int close() { return fd_ >= 0 ? ::close(release()) : 0; }

 private:
  int fd_ = -1;
};

// A folder opened for listing, closed when its owner goes.
struct dirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};
using ownedDir = std::unique_ptr<DIR, dirCloser>;

// Writes all of `bytes`, going on after short writes and interruptions. The first failure ends
// it with "write <name>: <reason>", `name` being the file as the message names it.
Result<void> writeAll(int fd, std::string_view bytes, std::string_view name);

// "op path: reason", the reason being errno's text: call it right after the failed call.
std::string pathError(std::string_view op, std::string_view path);
// The same with the reason's errno value given.
std::string pathError(std::string_view op, std::string_view path, int err);

}  // namespace plenko

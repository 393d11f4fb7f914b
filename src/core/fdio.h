#pragma once
// Whole-buffer writes to a file descriptor, and the system's error text for a failed file call.
#include <unistd.h>

#include <string>
#include <string_view>
#include <utility>

#include "core/error.h"

namespace plenko {

// A descriptor closed at scope end unless it was closed or released before.
struct ownedFd {
  int fd = -1;

  ownedFd() = default;
  explicit ownedFd(int f) : fd(f) {}
  ownedFd(const ownedFd&) = delete;
  ownedFd& operator=(const ownedFd&) = delete;
  ~ownedFd() { close(); }

  void close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  int release() { return std::exchange(fd, -1); }
};

// Writes all of `bytes`, going on after short writes and interruptions. The first failure ends
// it with "write <name>: <reason>", `name` being the file as the message names it.
Result<void> writeAll(int fd, std::string_view bytes, std::string_view name);

// "op path: reason", the reason being errno's text: call it right after the failed call.
std::string pathError(std::string_view op, std::string_view path);
// The same with the reason's errno value given.
std::string pathError(std::string_view op, std::string_view path, int err);

}  // namespace plenko

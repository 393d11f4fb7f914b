/*
 * Creates the special folder entries (a named pipe and an unbound-to-any-listener socket) and
 * reads a pipe without blocking. The two makers report failure through gtest assertions, which
 * return only from the helper itself, so a caller must check for a fatal failure before going on.
 */
#include "support/specialfile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "core/fdio.h"

namespace plenko::testing {

void makeFifo(const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0) << pathError("mkfifo", path); }

void makeSocket(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // sun_path must hold the path and its terminating NUL, hence the strict comparison; the memcpy
  // below copies that NUL too.
  ASSERT_LT(path.size(), sizeof addr.sun_path) << path;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  ownedFd s{::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)};
  ASSERT_TRUE(s) << pathError("socket", path);
  // Binding alone creates the socket file in the folder; no listen call follows.
  ASSERT_EQ(::bind(s.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0) << pathError("bind", path);
}

ownedFd openFifoReader(const std::string& path) {
  return ownedFd{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
}

std::string pendingBytes(int reader) {
  std::string got;
  char buf[4096];
  // The loop stops when read returns 0 (no writer left) or -1, which with O_NONBLOCK includes an
  // empty pipe; both simply end the result.
  for (ssize_t n; (n = ::read(reader, buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
  return got;
}

}  // namespace plenko::testing

#include "stuck_writer.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <string>
#include <thread>

namespace plenko::testing {

bool waitForStuckWriter(pid_t encoder, std::chrono::milliseconds limit) {
  const std::string input = "/proc/" + std::to_string(encoder) + "/fd/0";
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int last = -1;
  int unchanged = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    // A reading end of its own, held only for the look: the encoder's end stays the only one.
    const int fd = ::open(input.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    int queued = 0;
    const int size = ::fcntl(fd, F_GETPIPE_SZ);
    const bool read = ::ioctl(fd, FIONREAD, &queued) == 0;
    ::close(fd);
    if (!read || size <= 0) return false;
    unchanged = queued == last ? unchanged + 1 : 0;
    last = queued;
    if (queued >= size / 2 && unchanged >= 5) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

}  // namespace plenko::testing

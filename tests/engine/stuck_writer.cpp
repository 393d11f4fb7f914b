#include "stuck_writer.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <string>

namespace plenko::testing {

bool waitForStuckWriter(pid_t encoder, std::chrono::milliseconds limit) {
  const std::string input = "/proc/" + std::to_string(encoder) + "/fd/0";
  bool gone = false;
  const bool full = waitUntil(
      [&] {
        // A writing end of its own, held only for the look: when it has no room, neither has the
        // job's writer, which then can only wait.
        const int fd = ::open(input.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return gone = true;
        pollfd p{fd, POLLOUT, 0};
        const int ready = ::poll(&p, 1, 0);
        ::close(fd);
        return ready == 0;
      },
      limit);
  return full && !gone;
}

}  // namespace plenko::testing

#include "core/fdio.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/format.h"

namespace plenko {

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

std::string pathError(std::string_view op, std::string_view path) {
  return strf("%s %s: %s", op, path, std::strerror(errno));
}

}  // namespace plenko

/*
 * Writes whole buffers to a descriptor and builds "op path: reason" messages from errno's text.
 */
#include "core/fdio.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/format.h"

namespace plenko {

Result<void> writeAll(int fd, std::string_view bytes, std::string_view name) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(Error{pathError("write", name)});
    // A short write drops only what was written: 10 of 25 bytes leaves 15 for the next pass.
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

std::string pathError(std::string_view op, std::string_view path) { return pathError(op, path, errno); }

std::string pathError(std::string_view op, std::string_view path, int err) {
  return strf("%s %s: %s", op, path, std::strerror(err));
}

}  // namespace plenko

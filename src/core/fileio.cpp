#include "core/fileio.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

#include "core/fdio.h"
#include "core/format.h"

namespace plenko {

std::optional<std::string> readFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string data;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    data.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return data;
}

std::string writeFileAtomic(const std::string& path, std::string_view bytes, unsigned mode) {
  // Unique per process and call, so that two writers never share a temporary file.
  static std::atomic<uint64_t> serial{0};
  std::string tmp = path + strf(".%d.%d.tmp", static_cast<int64_t>(::getpid()), serial.fetch_add(1));
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return pathError("open", path);
  if (!writeAll(fd, bytes)) {
    std::string err = pathError("write", path);
    ::close(fd);
    ::unlink(tmp.c_str());
    return err;
  }
  if (const char* failed = syncAndRename(fd, tmp, path)) {
    // A failed flush or close is a failed write.
    std::string err = pathError(std::string_view(failed) == "rename" ? "rename" : "write", path);
    ::unlink(tmp.c_str());
    return err;
  }
  return "";
}

const char* syncAndRename(int fd, const std::string& temp, const std::string& target, const SyncFn& sync) {
  if ((sync ? sync(fd) : ::fsync(fd)) != 0) {
    const int err = errno;
    ::close(fd);
    errno = err;
    return "sync";
  }
  if (::close(fd) != 0) return "close";
  if (std::rename(temp.c_str(), target.c_str()) != 0) return "rename";
  return nullptr;
}

std::string programPath() {
  char buf[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf);
  return n > 0 && static_cast<size_t>(n) < sizeof buf ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

}  // namespace plenko

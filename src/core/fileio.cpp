#include "core/fileio.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/fdio.h"
#include "core/format.h"

namespace plenko {

std::optional<std::string> readFile(const std::string& path) {
  ownedFd fd{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (!fd) return std::nullopt;
  std::string data;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    data.append(buf, static_cast<size_t>(n));
  }
  return data;
}

Result<void> writeFileAtomic(const std::string& path, std::string_view bytes, unsigned mode) {
  // Unique per process and call, so that two writers never share a temporary file.
  static std::atomic<uint64_t> serial{0};
  std::string tmp = path + strf(".%d.%d.tmp", static_cast<int64_t>(::getpid()), serial.fetch_add(1));
  ownedFd fd{::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode)};
  if (!fd) return fail(Error{pathError("open", path)});
  if (auto w = writeAll(fd.get(), bytes, path); !w) {
    fd.reset();
    ::unlink(tmp.c_str());
    return w;
  }
  if (auto r = syncAndRename(fd.release(), tmp, path); !r) {
    // A failed flush or close is a failed write.
    const bool renaming = r.error().kind == ErrorKind::RenameFailed;
    ::unlink(tmp.c_str());
    return fail(Error{pathError(renaming ? "rename" : "write", path, static_cast<int>(r.error().code))});
  }
  return {};
}

Result<void> syncAndRename(int fd, const std::string& temp, const std::string& target, const SyncFn& sync) {
  ownedFd file{fd};
  if ((sync ? sync(file.get()) : ::fsync(file.get())) != 0) {
    const int err = errno;
    file.reset();
    return fail(withKind(Error{pathError("sync", temp, err)}, ErrorKind::SyncFailed, err));
  }
  if (file.close() != 0) {
    const int err = errno;
    return fail(withKind(Error{pathError("close", temp, err)}, ErrorKind::CloseFailed, err));
  }
  if (std::rename(temp.c_str(), target.c_str()) != 0) {
    const int err = errno;
    return fail(withKind(errf("rename %s %s: %s", temp, target, std::strerror(err)), ErrorKind::RenameFailed, err));
  }
  return {};
}

std::string_view failedStep(const Error& e) {
  switch (e.kind) {
    case ErrorKind::SyncFailed: return "sync";
    case ErrorKind::CloseFailed: return "close";
    default: return "rename";
  }
}

std::string programPath() {
  char buf[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf);
  return n > 0 && static_cast<size_t>(n) < sizeof buf ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

}  // namespace plenko

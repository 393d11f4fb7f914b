#include "core/fileio.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/fdio.h"
#include "core/format.h"
#include "core/paths.h"

namespace plenko {

std::optional<std::string> readFile(const std::string& path) {
  // Opening a pipe waits for a writer, and a pipe or a device may never end: the open never
  // waits, and only a regular file is read. The system's own files (/proc) are regular files
  // that report no size, so the size is not used.
  ownedFd fd{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
  if (!fd) return std::nullopt;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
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
  auto file = besideFile::create(std::move(tmp), path, O_WRONLY | O_TRUNC, mode);
  if (!file) return fail(Error{pathError("open", path, static_cast<int>(file.error().code))});
  if (auto w = writeAll(file->fd(), bytes, path); !w) return w;
  if (auto r = file->commit(); !r) {
    // A failed flush or close is a failed write.
    const bool renaming = r.error().kind == ErrorKind::RenameFailed;
    return fail(Error{pathError(renaming ? "rename" : "write", path, static_cast<int>(r.error().code))});
  }
  return {};
}

namespace {

std::unexpected<Error> openFailed(const std::string& temp, int err) {
  return fail(withKind(Error{pathError("open", temp, err)}, ErrorKind::OpenFailed, err));
}

// Puts a folder's entries on disk: 0, or errno's value of the failed sync. A file system that
// cannot sync a folder (EINVAL) keeps its entries as it does, and a folder this program may write
// in but not open (no read permission) cannot be asked: both leave nothing to do.
int syncFolder(const std::string& folder) {
  ownedFd dir{::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (!dir) return 0;
  if (::fsync(dir.get()) == 0 || errno == EINVAL) return 0;
  return errno;
}

}  // namespace

Result<besideFile> besideFile::create(std::string temp, std::string target, int flags, unsigned mode) {
  ownedFd fd{::open(temp.c_str(), flags | O_CREAT | O_CLOEXEC, mode)};
  if (!fd) return openFailed(temp, errno);
  return besideFile(std::move(temp), std::move(target), std::move(fd));
}

Result<besideFile> besideFile::adopt(std::string temp, std::string target) {
  ownedFd fd{::open(temp.c_str(), O_RDONLY | O_CLOEXEC)};
  if (!fd) {
    const int err = errno;
    ::unlink(temp.c_str());
    return openFailed(temp, err);
  }
  return besideFile(std::move(temp), std::move(target), std::move(fd));
}

besideFile::besideFile(besideFile&& o) noexcept
    : temp_(std::exchange(o.temp_, {})), target_(std::move(o.target_)), fd_(std::move(o.fd_)) {}

besideFile& besideFile::operator=(besideFile&& o) noexcept {
  if (this != &o) {
    drop();
    temp_ = std::exchange(o.temp_, {});
    target_ = std::move(o.target_);
    fd_ = std::move(o.fd_);
  }
  return *this;
}

void besideFile::drop() {
  fd_.reset();
  if (!temp_.empty()) ::unlink(std::exchange(temp_, {}).c_str());
}

Result<void> besideFile::commit(const SyncFn& sync) {
  // Each message is made before the clean-up touches errno.
  auto failed = [&](Error e) -> Result<void> {
    drop();
    return fail(std::move(e));
  };
  if ((sync ? sync(fd_.get()) : ::fsync(fd_.get())) != 0) {
    const int err = errno;
    return failed(withKind(Error{pathError("sync", temp_, err)}, ErrorKind::SyncFailed, err));
  }
  if (fd_.close() != 0) {
    const int err = errno;
    return failed(withKind(Error{pathError("close", temp_, err)}, ErrorKind::CloseFailed, err));
  }
  if (std::rename(temp_.c_str(), target_.c_str()) != 0) {
    const int err = errno;
    return failed(withKind(errf("rename %s %s: %s", temp_, target_, std::strerror(err)), ErrorKind::RenameFailed, err));
  }
  temp_.clear();
  // The new name is on disk only once the folder is: until then a power loss may take the
  // replace back. The target is replaced whatever happens here, but a commit whose folder could
  // not be synced is not known to last, so it is reported as failed.
  const std::string folder = dirName(target_);
  if (const int err = syncFolder(folder); err != 0) {
    return fail(withKind(Error{pathError("sync folder", folder, err)}, ErrorKind::SyncFailed, err));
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

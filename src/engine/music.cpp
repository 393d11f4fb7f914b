#include "engine/music.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "engine/outfile.h"

namespace plenko {
namespace {

// Closes a descriptor at scope end unless it was released.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  int release() { return std::exchange(fd, -1); }
};

// Creates a fresh temporary file beside `dest` (never one that exists already).
Result<std::string> createTempBeside(const std::string& dest, Fd& out) {
  for (int attempt = 0;; ++attempt) {
    std::string temp = outputTempPath(dest);
    out.fd = ::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (out.fd >= 0) return temp;
    if (errno != EEXIST || attempt >= 8) return fail("open %s: %v", dest, std::strerror(errno));
  }
}

Result<void> copyBytes(int from, int to, const std::string& src, const std::string& dest) {
  std::vector<char> buf(1 << 20);
  for (;;) {
    ssize_t n = ::read(from, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail("read %s: %v", src, std::strerror(errno));
    if (n == 0) return {};
    for (ssize_t done = 0; done < n;) {
      ssize_t w = ::write(to, buf.data() + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) return fail("write %s: %v", dest, std::strerror(errno));
      done += w;
    }
  }
}

}  // namespace

Result<void> copyFile(const std::string& src, const std::string& dest) {
  Fd in{::open(src.c_str(), O_RDONLY | O_CLOEXEC)};
  if (in.fd < 0) return fail("open %s: %v", src, std::strerror(errno));
  Fd out;
  auto temp = createTempBeside(dest, out);
  if (!temp) return fail(temp.error());
  if (auto r = copyBytes(in.fd, out.fd, src, dest); !r) {
    ::close(out.release());
    discardTemp(*temp);
    return r;
  }
  if (::close(out.release()) != 0) {
    Error e = errf("close %s: %v", dest, std::strerror(errno));
    discardTemp(*temp);
    return fail(std::move(e));
  }
  return commitOutput(*temp, dest);
}

}  // namespace plenko

#pragma once
// No further descriptor can be opened by this process while one of these lives: the soft limit
// of open descriptors is lowered to the lowest free one, and put back at the end.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include "core/fdio.h"

namespace plenko::testing {

class NoFreeDescriptors {
 public:
  NoFreeDescriptors() {
    ok_ = ::getrlimit(RLIMIT_NOFILE, &was_) == 0;
    // The number a new descriptor would get, free again once the probe is closed.
    const int lowest = ownedFd{::open("/dev/null", O_RDONLY | O_CLOEXEC)}.get();
    if (lowest < 0) ok_ = false;
    if (!ok_) return;
    rlimit none = was_;
    none.rlim_cur = static_cast<rlim_t>(lowest);
    ok_ = ::setrlimit(RLIMIT_NOFILE, &none) == 0;
  }
  ~NoFreeDescriptors() {
    if (ok_) ::setrlimit(RLIMIT_NOFILE, &was_);
  }
  NoFreeDescriptors(const NoFreeDescriptors&) = delete;
  NoFreeDescriptors& operator=(const NoFreeDescriptors&) = delete;

  // Whether the limit is in place.
  bool ok() const { return ok_; }

 private:
  rlimit was_{};
  bool ok_ = false;
};

}  // namespace plenko::testing

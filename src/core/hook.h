#pragma once
// A replaceable function shared across threads: the window layer or a test installs it, other
// threads call it. Callers take a copy under the lock and call it outside, so that the function
// may itself install another or take locks of its own.
#include <mutex>
#include <utility>

namespace plenko {

template <class Fn>
class hookSlot {
 public:
  void set(Fn fn) {
    std::lock_guard lock(mu_);
    fn_ = std::move(fn);
  }
  Fn get() const {
    std::lock_guard lock(mu_);
    return fn_;
  }

 private:
  mutable std::mutex mu_;
  Fn fn_{};
};

}  // namespace plenko

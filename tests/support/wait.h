#pragma once
// Waiting for something another thread or process does. The limit only guards against a hang: a
// busy machine may take many seconds for what an idle one does at once.
#include <chrono>
#include <thread>

namespace plenko::testing {

inline constexpr std::chrono::seconds kHangLimit{60};

// Polls `done` until it holds; false when it still does not after `limit`.
template <class F>
bool waitUntil(F&& done, std::chrono::milliseconds limit = kHangLimit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace plenko::testing

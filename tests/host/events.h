#pragma once
// Records the events an App sends, for tests that run the host without a window.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/jsonx.h"
#include "host/app.h"
#include "support/wait.h"

namespace plenko::testing {

class EventLog {
 public:
  explicit EventLog(App& app) {
    app.setEventSink([this](const std::string& name, const Json& payload) {
      std::lock_guard lock(mu_);
      events_.emplace_back(name, payload);
      cv_.notify_all();
    });
  }

  // Waits until `count` events of that name have come; false after the time-out.
  bool waitFor(const std::string& name, size_t count = 1, std::chrono::seconds limit = kHangLimit) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, limit, [&] { return countLocked(name) >= count; });
  }

  std::vector<std::pair<std::string, Json>> all() const {
    std::lock_guard lock(mu_);
    return events_;
  }
  std::vector<Json> named(const std::string& name) const {
    std::lock_guard lock(mu_);
    std::vector<Json> out;
    for (const auto& [n, p] : events_) {
      if (n == name) out.push_back(p);
    }
    return out;
  }
  size_t count(const std::string& name) const {
    std::lock_guard lock(mu_);
    return countLocked(name);
  }
  void clear() {
    std::lock_guard lock(mu_);
    events_.clear();
  }

 private:
  size_t countLocked(const std::string& name) const {
    size_t n = 0;
    for (const auto& e : events_) n += e.first == name;
    return n;
  }
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::pair<std::string, Json>> events_;
};

// Waits for the job slot to come free: it is freed just after "gen-done".
inline void waitForFreeSlot(const App& app) {
  waitUntil([&] { return !app.jobRunning(); });
}

}  // namespace plenko::testing

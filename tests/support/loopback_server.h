#pragma once
// An HTTP server on 127.0.0.1 for one test: handlers are added before start().
#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace plenko::testing {

class LoopbackServer {
 public:
  LoopbackServer() = default;
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  httplib::Server& server() { return server_; }
  // Binds a free port and serves on a thread of its own; answers once it accepts.
  void start();
  int port() const { return port_; }
  // "http://127.0.0.1:<port><path>"
  std::string url(const std::string& path) const;

  // Slow handlers wait here; the test (or the destructor) lets them go.
  bool waitRelease(std::chrono::milliseconds limit);
  void release();

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::mutex mu_;
  std::condition_variable cv_;
  bool released_ = false;
};

// A port on 127.0.0.1 that nothing listens on (bound once, then closed).
int unusedPort();

}  // namespace plenko::testing

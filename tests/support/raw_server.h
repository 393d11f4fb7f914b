#pragma once
// A bare TCP listener on 127.0.0.1 for peers that misbehave below HTTP: each accepted
// connection is handed to the test's `talk` on a thread of its own. Or, with `Backlogged`,
// a listener whose queue is full, so that new connections are never completed.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/fdio.h"

namespace plenko::testing {

class RawServer;

// One accepted connection.
class RawConn {
 public:
  RawConn(RawServer& server, int fd) : server_(server), fd_(fd) {}
  // Reads up to the blank line that ends a request head; "" when the peer left first.
  std::string readHead();
  // Sends all bytes; false when the peer is gone or the server stops.
  bool send(std::string_view bytes);
  // Waits; false when the server stops meanwhile.
  bool pause(std::chrono::milliseconds d);
  // Waits until the server stops or the peer closes the connection.
  void holdOpen();

 private:
  RawServer& server_;
  int fd_;
};

class RawServer {
 public:
  using Talk = std::function<void(RawConn&)>;
  enum class Mode { Accepting, Backlogged };

  explicit RawServer(Talk talk, Mode mode = Mode::Accepting);
  ~RawServer();
  RawServer(const RawServer&) = delete;
  RawServer& operator=(const RawServer&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:<port><path>"
  std::string url(const std::string& path) const;
  int connections() const { return connections_; }
  bool stopping() const { return stop_; }
  // Waits up to `d` for the stop; answers whether it came.
  bool waitStop(std::chrono::milliseconds d);

 private:
  Talk talk_;
  ownedFd listenFd_;
  int port_ = 0;
  std::vector<ownedFd> fillers_;  // connections that fill a backlogged queue
  std::thread acceptor_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::thread> talkers_;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
};

}  // namespace plenko::testing

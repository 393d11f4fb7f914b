#include "support/loopback_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include "core/fdio.h"
#include "support/wait.h"

namespace plenko::testing {

LoopbackServer::~LoopbackServer() {
  // Held handlers are let go before stopping, so joining the serving thread does not wait out
  // their limit.
  release();
  server_.stop();
  if (thread_.joinable()) thread_.join();
}

void LoopbackServer::start() {
  // Without TCP_NODELAY (inherited by accepted sockets) small answers wait for delayed ACKs.
  server_.set_socket_options([](int sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
  });
  port_ = server_.bind_to_any_port("127.0.0.1");
  ASSERT_GT(port_, 0) << "cannot bind a loopback port";
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  // listen_after_bind runs on the other thread, so this waits, within the hang limit, until it is
  // accepting.
  waitUntil([this] { return server_.is_running(); });
  ASSERT_TRUE(server_.is_running()) << "loopback server did not start";
}

std::string LoopbackServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

bool LoopbackServer::waitRelease(std::chrono::milliseconds limit) {
  std::unique_lock lock(mu_);
  // The predicate makes a release that came before the wait count too; false when the limit passes
  // unreleased.
  return cv_.wait_for(lock, limit, [this] { return released_; });
}

void LoopbackServer::release() {
  {
    std::lock_guard lock(mu_);
    released_ = true;
  }
  cv_.notify_all();
}

int unusedPort() {
  const ownedFd fd{::socket(AF_INET, SOCK_STREAM, 0)};
  if (!fd) return 9;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free port, which getsockname reads back; it is free again once
  // fd closes on return.
  a.sin_port = 0;
  socklen_t len = sizeof a;
  int port = 9;
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&a), &len) == 0) {
    port = ntohs(a.sin_port);
  }
  return port;
}

}  // namespace plenko::testing

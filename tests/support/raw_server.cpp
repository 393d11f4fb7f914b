#include "support/raw_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "support/wait.h"

namespace plenko::testing {

std::string RawConn::readHead() {
  std::string head;
  char c;
  // Reads one byte at a time so nothing past the head is consumed; after 64 KiB without a blank
  // line it returns what it has.
  while (!head.ends_with("\r\n\r\n") && head.size() < 65536) {
    pollfd p{fd_, POLLIN, 0};
    int r = ::poll(&p, 1, 50);
    // Checked after every poll, so a stop is noticed within 50 ms even while the peer stays
    // silent.
    if (server_.stopping()) return "";
    if (r <= 0) continue;
    ssize_t n = ::recv(fd_, &c, 1, 0);
    if (n <= 0) return "";
    head += c;
  }
  return head;
}

bool RawConn::send(std::string_view bytes) {
  while (!bytes.empty()) {
    if (server_.stopping()) return false;
    // MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE; partial sends loop on the
    // remainder.
    ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// waitStop answers true when the stop came, hence the negation.
bool RawConn::pause(std::chrono::milliseconds d) { return !server_.waitStop(d); }

void RawConn::holdOpen() {
  char buf[4096];
  while (!server_.stopping()) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    // Incoming data is discarded; a close or error from the peer ends the wait.
    if (::recv(fd_, buf, sizeof buf, 0) <= 0) return;
  }
}

RawServer::RawServer(Talk talk, Mode mode) : talk_(std::move(talk)) {
  listenFd_.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  EXPECT_GE(listenFd_.get(), 0);
  int yes = 1;
  ::setsockopt(listenFd_.get(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  // Binding to port 0, left by the zeroed address, lets the kernel pick a free port, which
  // getsockname reads back.
  EXPECT_EQ(::bind(listenFd_.get(), reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  EXPECT_EQ(::getsockname(listenFd_.get(), reinterpret_cast<sockaddr*>(&a), &len), 0);
  port_ = ntohs(a.sin_port);

  if (mode == Mode::Backlogged) {
    // A queue of one, filled by connections of our own: the kernel drops further handshakes.
    EXPECT_EQ(::listen(listenFd_.get(), 0), 0);
    for (int i = 0; i < 2; ++i) {
      ownedFd& fd = fillers_.emplace_back(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
      ::connect(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    // The first one's handshake completes, so the queue is full whatever becomes of the second.
    pollfd first{fillers_.front().get(), POLLOUT, 0};
    EXPECT_EQ(::poll(&first, 1, static_cast<int>(std::chrono::milliseconds(kHangLimit).count())), 1);
    return;
  }

  EXPECT_EQ(::listen(listenFd_.get(), 16), 0);
  acceptor_ = std::thread([this] {
    while (!stop_) {
      pollfd p{listenFd_.get(), POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      ownedFd fd{::accept4(listenFd_.get(), nullptr, nullptr, SOCK_CLOEXEC)};
      if (!fd) continue;
      int one = 1;
      ::setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      ++connections_;
      std::lock_guard lock(mu_);
      // The ownedFd is moved into the thread's lambda, so the socket closes when the talker
      // finishes.
      talkers_.emplace_back([this, fd = std::move(fd)] {  // the connection closes when its talk ends
        RawConn conn(*this, fd.get());
        talk_(conn);
      });
    }
  });
}

RawServer::~RawServer() {
  {
    std::lock_guard lock(mu_);
    // stop_ is set under mu_ so that waitStop cannot check its predicate and then miss the
    // notification.
    stop_ = true;
  }
  cv_.notify_all();
  if (acceptor_.joinable()) acceptor_.join();
  // Talkers are joined only after the acceptor, so no thread can be added to talkers_ while they
  // are joined.
  for (auto& t : talkers_) t.join();
}

std::string RawServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

bool RawServer::waitStop(std::chrono::milliseconds d) {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, d, [this] { return stop_.load(); });
}

}  // namespace plenko::testing

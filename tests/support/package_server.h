#pragma once
// A loopback server for download tests: each path answers with its bytes in the way its
// plan says, request by request (the last way repeats).
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "support/loopback_server.h"

namespace plenko::testing {

enum class Serve {
  Whole,     // 200 with Content-Length
  NoLength,  // 200 without Content-Length; the end of the connection ends the body
  CutShort,  // 200 announcing the whole length, then half the bytes and a closed connection
  NotFound,  // 404 with a small page
  Held,      // as Whole, once the test has called release()
};

class PackageServer {
 public:
  PackageServer();
  void serve(const std::string& path, std::string bytes, std::vector<Serve> plan = {Serve::Whole});
  std::string url(const std::string& path) const { return server_.url(path); }
  // Requests that arrived for the path, held ones included.
  int hits(const std::string& path);
  // Lets every held request, and every later one, answer.
  void release() { server_.release(); }

 private:
  struct Route {
    std::string bytes;
    std::vector<Serve> plan;
    int hits = 0;
  };
  std::mutex mu_;
  std::map<std::string, Route> routes_;
  LoopbackServer server_;
};

}  // namespace plenko::testing

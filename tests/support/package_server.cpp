/*
 * Every GET goes through one handler that looks up the path's Route under the mutex, picks the way
 * to answer from its plan by the hit count, and counts the hit. The answer is then built outside
 * the lock: Held waits for the LoopbackServer's release, and the other ways use httplib's content
 * setters and providers. serve and hits take the same mutex, so tests may call them while requests
 * run.
 */
#include "support/package_server.h"

#include <memory>

#include "support/wait.h"

namespace plenko::testing {

PackageServer::PackageServer() {
  server_.server().set_keep_alive_max_count(1);  // one request per connection
  server_.server().Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
    std::shared_ptr<const std::string> bytes;
    Serve how = Serve::NotFound;
    {
      std::lock_guard lock(mu_);
      auto it = routes_.find(req.path);
      if (it != routes_.end()) {
        Route& r = it->second;
        // The index stops at the plan's last entry: with plan {CutShort, Whole}, hit 0 is cut
        // short and hits 1, 2 and on are whole.
        how = r.plan[std::min<size_t>(r.hits, r.plan.size() - 1)];
        ++r.hits;
        // A shared copy lets the content providers keep reading after the lock is gone, even if
        // serve replaces the route meanwhile.
        bytes = std::make_shared<const std::string>(r.bytes);
      }
    }
    // Waiting happens outside the lock, so hits and serve keep working while a request is held.
    if (how == Serve::Held && !server_.waitRelease(kHangLimit)) {
      res.status = 503;  // never released: the test has failed already
      return;
    }
    switch (how) {
      case Serve::Held:
      case Serve::Whole:
        res.set_content(*bytes, "application/octet-stream");
        break;
      case Serve::NoLength:
        // No length is announced; each call writes at most 65536 bytes from offset, and done ends
        // the body once offset reaches the end.
        res.set_content_provider("application/octet-stream", [bytes](size_t offset, httplib::DataSink& sink) {
          if (offset >= bytes->size()) {
            sink.done();
            return true;
          }
          return sink.write(bytes->data() + offset, std::min<size_t>(65536, bytes->size() - offset));
        });
        break;
      case Serve::CutShort:
        res.set_content_provider(bytes->size(), "application/octet-stream",
                                 [bytes](size_t offset, size_t, httplib::DataSink& sink) {
                                   size_t half = bytes->size() / 2;
                                   // For 1000 bytes: the first call writes 500 from offset 0, the
                                   // next sees offset 500 and returns false, so the promised 1000
                                   // never arrive.
                                   if (offset >= half) return false;  // drop the connection
                                   return sink.write(bytes->data() + offset, half - offset);
                                 });
        break;
      case Serve::NotFound:
        res.status = 404;
        res.set_content("<html><body>404 Not Found</body></html>", "text/html");
        break;
    }
  });
  server_.start();
}

void PackageServer::serve(const std::string& path, std::string bytes, std::vector<Serve> plan) {
  std::lock_guard lock(mu_);
  // An empty plan becomes {Whole}, so the handler's index always has an entry; serving a path
  // again resets its hits to 0.
  routes_[path] = Route{std::move(bytes), plan.empty() ? std::vector<Serve>{Serve::Whole} : std::move(plan), 0};
}

int PackageServer::hits(const std::string& path) {
  std::lock_guard lock(mu_);
  auto it = routes_.find(path);
  return it == routes_.end() ? 0 : it->second.hits;
}

}  // namespace plenko::testing

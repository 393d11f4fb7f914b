/*
 * Runs a loopback HTTP server whose answers the test sets: one index body with its status, and a
 * map of named files, each with its own way of being sent. Every handler records the User-Agent,
 * decoded path and raw target of its request under mu_, so the last* accessors report the most
 * recent request whichever server thread took it. Settings may change between requests, because
 * each request copies what it needs while holding the lock.
 */
#include "support/update_site.h"

#include <algorithm>

namespace plenko::testing {

UpdateSite::UpdateSite() {
  auto& s = srv_.server();
  s.Get("/up/plenko/index.json", [this](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mu_);
    agent_ = req.get_header_value("User-Agent");
    path_ = req.path;
    target_ = req.target;
    res.status = indexStatus_;
    res.set_content(index_, "application/json");
  });
  auto serve = [this](const std::string& name, const httplib::Request& req, httplib::Response& res) {
    ServedFile f;
    {
      std::lock_guard lock(mu_);
      agent_ = req.get_header_value("User-Agent");
      path_ = req.path;
      target_ = req.target;
      auto it = files_.find(name);
      if (it == files_.end()) {
        res.status = 404;
        return;
      }
      // The entry is copied so the body can be sent after the lock is released; a later setFile
      // does not touch a response already under way.
      f = it->second;
    }
    res.status = f.status;
    // Shared so the content providers below, which run after this lambda has returned, keep the
    // body alive.
    auto body = std::make_shared<std::string>(std::move(f.body));
    const char* type = "application/octet-stream";
    switch (f.mode) {
      case ServedFile::Mode::Length:
        res.set_content(*body, type);
        break;
      case ServedFile::Mode::Chunked:
        res.set_chunked_content_provider(type, [body](size_t offset, httplib::DataSink& sink) {
          if (offset >= body->size()) {
            sink.done();
            return true;
          }
          // At most 100000 bytes per chunk: a 2 MiB body (2097152 bytes) goes out in 21 chunks,
          // the last one 97152 bytes long.
          size_t n = std::min<size_t>(100000, body->size() - offset);
          return sink.write(body->data() + offset, n);
        });
        break;
      case ServedFile::Mode::Short:
        // Announces 1000 bytes more than the body holds; the provider sends the whole body on its
        // first call.
        res.set_content_provider(body->size() + 1000, type, [body](size_t offset, size_t, httplib::DataSink& sink) {
          if (offset < body->size()) return sink.write(body->data() + offset, body->size() - offset);
          return false;  // ends the connection before the announced length
        });
        break;
      case ServedFile::Mode::Announce:
        res.set_content_provider(static_cast<size_t>(f.announce), type,
                                 [](size_t, size_t length, httplib::DataSink& sink) {
                                   // The offset is ignored and at most 64 KiB of zeros go out per
                                   // call, so the announced length is reached only if the client
                                   // keeps reading.
                                   static const std::string zeros(65536, '\0');
                                   return sink.write(zeros.data(), std::min(length, zeros.size()));
                                 });
        break;
    }
  };
  // The capture is the path after /dl/ in its decoded form, which is why files_ is keyed by
  // decoded names.
  s.Get(R"(/dl/(.+))", [serve](const httplib::Request& req, httplib::Response& res) { serve(req.matches[1], req, res); });
  // Only the bare root serves the file stored under the empty name.
  s.Get("/", [serve](const httplib::Request& req, httplib::Response& res) { serve("", req, res); });
  srv_.start();
}

void UpdateSite::setIndex(std::string body, int status) {
  std::lock_guard lock(mu_);
  index_ = std::move(body);
  indexStatus_ = status;
}

void UpdateSite::setFile(const std::string& name, ServedFile f) {
  std::lock_guard lock(mu_);
  files_[name] = std::move(f);
}

std::string UpdateSite::server() const { return "127.0.0.1:" + std::to_string(srv_.port()); }

std::string UpdateSite::fileURL(const std::string& name) const { return srv_.url("/dl/" + name); }

std::string UpdateSite::lastAgent() const {
  std::lock_guard lock(mu_);
  return agent_;
}

std::string UpdateSite::lastPath() const {
  std::lock_guard lock(mu_);
  return path_;
}

std::string UpdateSite::lastTarget() const {
  std::lock_guard lock(mu_);
  return target_;
}

std::string elfBytes(size_t size) {
  std::string b = "\x7F" "ELF";
  // Pads to at least the four signature bytes, then cuts to size, so a size below 4 gives a cut
  // signature: elfBytes(3) is the three bytes 0x7F, E, L.
  b.resize(std::max(size, b.size()), 'x');
  b.resize(size);
  return b;
}

}  // namespace plenko::testing

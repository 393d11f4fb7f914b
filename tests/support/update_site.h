#pragma once
// A loopback update server: the version index under "/up/plenko/index.json" and files under "/dl/".
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "support/loopback_server.h"

namespace plenko::testing {

// How a file under "/dl/" is sent.
struct ServedFile {
  enum class Mode {
    Length,    // whole body with its Content-Length
    Chunked,   // whole body, no length announced
    Short,     // a length 1000 bytes over the body, then the connection ends
    Announce,  // `announce` as the length, then zeros until the client leaves
  };
  std::string body;
  Mode mode = Mode::Length;
  int status = 200;
  int64_t announce = 0;
};

class UpdateSite {
 public:
  UpdateSite();  // serving at once
  void setIndex(std::string body, int status = 200);
  // A file under "/dl/<name>"; the name "" is served at "/".
  void setFile(const std::string& name, ServedFile f);
  // "127.0.0.1:<port>", the update server's form of the address.
  std::string server() const;
  // "http://127.0.0.1:<port>/dl/<name>"
  std::string fileURL(const std::string& name) const;
  std::string url(const std::string& path) const { return srv_.url(path); }
  // The User-Agent and path of the last request, and its target exactly as sent (still encoded).
  std::string lastAgent() const;
  std::string lastPath() const;
  std::string lastTarget() const;

 private:
  LoopbackServer srv_;
  mutable std::mutex mu_;
  std::string index_;
  int indexStatus_ = 200;
  std::map<std::string, ServedFile> files_;
  std::string agent_, path_, target_;
};

// A program file: the ELF signature, then filler up to `size` bytes.
std::string elfBytes(size_t size);

}  // namespace plenko::testing

#pragma once
// Downloading the new program file into the program folder.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "core/error.h"
#include "core/http.h"

namespace plenko {

// Largest file accepted; a larger announced or received length stops the download.
inline constexpr int64_t kUpdateMaxBytes = 536870912;
// Smallest file accepted: anything shorter is no whole program file.
inline constexpr int64_t kUpdateMinBytes = 1048576;

// Where an update comes from and where it goes.
struct updateEnv {
  std::string server;  // update server "host:port"
  std::string dir;     // the program folder: the file is saved directly in it
  std::string self;    // the running program's file (the AppImage run from one); "" when unknown
  int64_t maxBytes = kUpdateMaxBytes;
  int64_t minBytes = kUpdateMinBytes;
  std::chrono::milliseconds connectTimeout = kHttpConnectTimeout;
  std::chrono::milliseconds idleTimeout = kHttpIdleTimeout;
  // Puts the finished part file on disk before it takes the final name; fsync when empty.
  // Answers 0, or -1 with errno set.
  std::function<int(int fd)> syncFile;
};

// The configured update server, the program folder and the running program's file.
updateEnv currentUpdateEnv();

// Called after each written chunk with the bytes written so far and the announced
// length (negative when the server announced none).
using updateProgress = std::function<void(int64_t written, int64_t announced)>;

// Fetches the index, downloads the file it names and answers the saved file's path.
// The messages are the download's own; callers turn them into plain ones with userError.
Result<std::string> runUpdateInner(const updateProgress& progress);
Result<std::string> runUpdateInner(const updateEnv& env, const updateProgress& progress);

}  // namespace plenko

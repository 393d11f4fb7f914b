#pragma once
// The file calls of this test program, seen and steered by its tests: fsync, rename, renameat
// and read are defined in this program and go on to the C library's own. Only calls on paths in
// the watched folder are recorded or steered; every other call passes straight through.
#include <chrono>
#include <string>
#include <vector>

namespace plenko::testing::syscalls {

// One call on a watched path that went through. `path` is the file or folder synced, or the old
// name of a rename; `to` is a rename's new name; `size` is a synced file's size at its sync.
struct Call {
  std::string op;  // "fsync" or "rename"
  std::string path;
  std::string to;
  long long size = -1;

  bool operator==(const Call&) const = default;
};

// Watches one folder (its real path, links resolved) from now on, forgetting what was recorded
// and any fault planted; the watch and the faults end when the returned guard goes.
class Watch {
 public:
  explicit Watch(const std::string& folder);
  ~Watch();
  Watch(const Watch&) = delete;
  Watch& operator=(const Watch&) = delete;

  // The watched folder as the calls name it.
  const std::string& folder() const { return folder_; }

 private:
  std::string folder_;
};

// The syncs and renames recorded so far, in the order they were made. A sync made to fail is
// recorded too.
std::vector<Call> calls();

// The next read of a watched file gives at most `firstChunk` bytes, and the read after it fails
// with `err` (the reads after that pass through again).
void failSecondRead(size_t firstChunk, int err);

// Every fsync of `path` (a watched file or the watched folder) fails with `err`.
void failSync(const std::string& path, int err);

// The next fsync of a watched file waits in the call until release(); waitForPause() answers
// whether one has come to wait within the limit.
void pauseNextFileSync();
bool waitForPause(std::chrono::seconds limit);
void release();

}  // namespace plenko::testing::syscalls

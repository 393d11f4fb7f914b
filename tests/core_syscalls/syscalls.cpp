/*
 * Defines fsync, rename, renameat and read in the test program itself, so calls from the code
 * under test land here and then go on to the C library's own functions, found with
 * dlsym(RTLD_NEXT). A Watch names the folder and resets the shared State. While watching is set,
 * each call resolves its path, and only inside the folder does it record a Call, fail with a
 * planted errno, shorten a read or wait for release. Tests plant faults after making the Watch and
 * read calls() afterwards. One mutex guards all of State, and errno is saved around the
 * bookkeeping, so callers see the real call's errno.
 */
#include "syscalls.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <utility>

#include "support/wait.h"

namespace plenko::testing::syscalls {
namespace {

// All state behind one lock. The calls below run on any thread of the program, also before
// main and inside the test runner, so nothing here may itself call read.
struct State {
  // mu guards every field. cv wakes waitForPause when a sync pauses, and wakes the paused sync
  // when release() or the Watch's end sets released.
  std::mutex mu;
  std::condition_variable cv;
  std::string folder;  // "" while nothing is watched
  std::vector<Call> calls;
  // Planted faults.
  size_t firstChunk = 0;
  // A readErr of 0 means no read fault is planted. readsSteered counts the watched reads taken so
  // far: the first is shortened, the second fails.
  int readErr = 0;
  int readsSteered = 0;
  // Compared exactly with the synced descriptor's resolved path, which may be a file or the
  // folder.
  std::string failPath;
  int failErr = 0;
  // pauseArmed is taken by the next watched regular-file sync, paused tells the test that sync has
  // arrived, and released lets it go on.
  bool pauseArmed = false;
  bool paused = false;
  bool released = false;
};

// A function-local static is built on first use, so the replaced calls can reach it even when they
// run before main.
State& state() {
  static State s;
  return s;
}

// Whether anything is watched: read on every call, so only an atomic.
std::atomic<bool> watching{false};

// RTLD_NEXT finds the next definition after this program's, so each replacement forwards to the
// library rather than to itself.
template <class F>
F real(const char* name) {
  return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

// Reads the /proc/self/fd link for fd. A failed readlink answers "", which inWatched never
// matches.
std::string fdPath(int fd) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char buf[PATH_MAX];
  const ssize_t n = ::readlink(link, buf, sizeof buf);
  // n equal to the buffer size means the target may have been cut short, so it is dropped as well.
  return n > 0 && static_cast<size_t>(n) < sizeof buf ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

// A name given to rename, absolute with its folder's links resolved as fdPath resolves them.
std::string resolved(int dirfd, const char* name) {
  // A relative name is joined to the working folder for AT_FDCWD, or to the path behind dirfd.
  // Only the folder part then goes through realpath, because the last part need not exist, as with
  // the old name after a rename.
  std::string path = name;
  if (path.empty() || path.front() != '/') {
    char cwd[PATH_MAX];
    const std::string base = dirfd == AT_FDCWD ? std::string(::getcwd(cwd, sizeof cwd) ? cwd : "") : fdPath(dirfd);
    path = base + "/" + path;
  }
  const size_t slash = path.rfind('/');
  char dir[PATH_MAX];
  // A name directly under the root, or a folder realpath cannot resolve, is kept as joined.
  if (slash == 0 || !::realpath(path.substr(0, slash).c_str(), dir)) return path;
  return std::string(dir) + path.substr(slash);
}

// The trailing "/" keeps a sibling such as /tmp/ab from matching a watch on /tmp/a.
bool inWatched(const State& s, const std::string& path) {
  return !s.folder.empty() && (path == s.folder || path.starts_with(s.folder + "/"));
}

}  // namespace

// realpath makes the folder match the paths /proc/self/fd and resolved report for its entries. If
// realpath fails, the name is used as given. watching is set last, under the lock, so recording
// starts only after the State is reset.
Watch::Watch(const std::string& folder) {
  char buf[PATH_MAX];
  folder_ = ::realpath(folder.c_str(), buf) ? buf : folder;
  State& s = state();
  std::lock_guard lock(s.mu);
  s.calls.clear();
  s.folder = folder_;
  s.firstChunk = 0;
  s.readErr = 0;
  s.readsSteered = 0;
  s.failPath.clear();
  s.failErr = 0;
  s.pauseArmed = s.paused = s.released = false;
  watching = true;
}

// Clearing watching sends later calls straight through, and released frees any sync still paused.
Watch::~Watch() {
  State& s = state();
  std::lock_guard lock(s.mu);
  watching = false;
  s.folder.clear();
  s.released = true;  // nothing stays paused after its test
  s.cv.notify_all();
}

std::vector<Call> calls() {
  State& s = state();
  std::lock_guard lock(s.mu);
  return s.calls;
}

// readsSteered is reset so the fault counts from the next watched read.
void failSecondRead(size_t firstChunk, int err) {
  State& s = state();
  std::lock_guard lock(s.mu);
  s.firstChunk = firstChunk;
  s.readErr = err;
  s.readsSteered = 0;
}

void failSync(const std::string& path, int err) {
  State& s = state();
  std::lock_guard lock(s.mu);
  s.failPath = path;
  s.failErr = err;
}

void pauseNextFileSync() {
  State& s = state();
  std::lock_guard lock(s.mu);
  s.pauseArmed = true;
  s.paused = s.released = false;
}

// Answers true once a paused sync has set paused, or false if the limit passes first.
bool waitForPause(std::chrono::seconds limit) {
  State& s = state();
  std::unique_lock lock(s.mu);
  return s.cv.wait_for(lock, limit, [&] { return s.paused; });
}

void release() {
  State& s = state();
  std::lock_guard lock(s.mu);
  s.released = true;
  s.cv.notify_all();
}

}  // namespace plenko::testing::syscalls

using namespace plenko::testing::syscalls;

// fstat runs before the lock is taken. A folder, or a descriptor fstat cannot read, is recorded
// with size -1.
extern "C" int fsync(int fd) {
  static const auto next = real<int (*)(int)>("fsync");
  if (!watching) return next(fd);
  const std::string path = fdPath(fd);
  struct stat st {};
  const bool file = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  State& s = state();
  std::unique_lock lock(s.mu);
  if (!inWatched(s, path)) {
    lock.unlock();
    return next(fd);
  }
  // std::exchange disarms the pause as it takes it, so one sync waits per pauseNextFileSync.
  if (file && std::exchange(s.pauseArmed, false)) {
    s.paused = true;
    s.cv.notify_all();
    // The guard only keeps a broken test from hanging the run.
    s.cv.wait_for(lock, plenko::testing::kHangLimit, [&] { return s.released; });
  }
  // A planted failure is recorded as if it had gone through, so calls() shows the attempt, and the
  // real fsync is never made.
  if (path == s.failPath) {
    s.calls.push_back({"fsync", path, "", file ? st.st_size : -1});
    errno = s.failErr;
    return -1;
  }
  // The real fsync runs unlocked, so calls on other threads and release() are not held behind the
  // disk. errno is saved before relocking.
  lock.unlock();
  const int r = next(fd);
  const int err = errno;
  lock.lock();
  // A real sync is recorded only when it succeeds.
  if (r == 0) s.calls.push_back({"fsync", path, "", file ? st.st_size : -1});
  errno = err;
  return r;
}

namespace {

// Names are resolved only after a successful rename. The call is recorded when either end lies in
// the watched folder, so moves in or out both show.
int recordRename(int olddirfd, const char* oldpath, int newdirfd, const char* newpath, int r) {
  const int err = errno;
  if (r == 0) {
    const std::string from = resolved(olddirfd, oldpath);
    const std::string to = resolved(newdirfd, newpath);
    State& s = state();
    std::lock_guard lock(s.mu);
    if (inWatched(s, from) || inWatched(s, to)) s.calls.push_back({"rename", from, to});
  }
  errno = err;
  return r;
}

}  // namespace

// Recorded once done: the new name is then the file's, and its folder resolves.
extern "C" int rename(const char* oldpath, const char* newpath) noexcept {
  static const auto next = real<int (*)(const char*, const char*)>("rename");
  const int r = next(oldpath, newpath);
  // The real call runs first even when watched, so the names resolve against the finished rename.
  return watching ? recordRename(AT_FDCWD, oldpath, AT_FDCWD, newpath, r) : r;
}

extern "C" int renameat(int olddirfd, const char* oldpath, int newdirfd, const char* newpath) noexcept {
  static const auto next = real<int (*)(int, const char*, int, const char*)>("renameat");
  const int r = next(olddirfd, oldpath, newdirfd, newpath);
  return watching ? recordRename(olddirfd, oldpath, newdirfd, newpath, r) : r;
}

// With failSecondRead(1000, EIO) and a 5000-byte watched file, the first read returns at most 1000
// bytes and the second fails with EIO. From the third read on, readsSteered is 2 and reads pass
// through.
extern "C" ssize_t read(int fd, void* buf, size_t count) {
  static const auto next = real<ssize_t (*)(int, void*, size_t)>("read");
  if (!watching) return next(fd, buf, count);
  State& s = state();
  std::unique_lock lock(s.mu);
  if (s.readErr == 0 || s.readsSteered >= 2 || !inWatched(s, fdPath(fd))) {
    lock.unlock();
    return next(fd, buf, count);
  }
  // The post-increment tests the count before this read: 0 gives the short read, 1 the failure.
  if (s.readsSteered++ == 1) {
    errno = s.readErr;
    return -1;
  }
  const size_t first = std::min(count, s.firstChunk);
  lock.unlock();
  return next(fd, buf, first);
}

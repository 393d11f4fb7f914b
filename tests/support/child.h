#pragma once
// Work run in a forked child of the test process: a call that may block for ever cannot hang the
// test, and a second process can hold what only a process holds (locks, user ids, mount views).
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "support/wait.h"

namespace plenko::testing {

class ChildProcess {
 public:
  // Forks a child in a process group of its own that runs `work` and hands its text back. The
  // child ends with _exit: nothing of the test process (gtest, statics) runs there afterwards.
  explicit ChildProcess(std::function<std::string()> work);
  // A child still running is killed with everything it started.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // The text `work` returned, once the child has ended normally; nullopt when it did not end
  // within `limit` (it is then killed) or ended otherwise (a crash, a throw, a failed fork).
  std::optional<std::string> answer(std::chrono::seconds limit = kHangLimit);
  // Ends the child and everything it started at once, as a crash would.
  void kill();

 private:
  pid_t pid_ = -1;
  int from_ = -1;  // read end of the child's answer
};

// Runs `work` in a child and waits for its answer, as ChildProcess::answer.
std::optional<std::string> runInChild(std::function<std::string()> work,
                                      std::chrono::seconds limit = kHangLimit);

// For use inside a child: from here on the process runs as the user "nobody" when it ran as root
// (root may write where others may not); any other user stays as it is. False when it failed.
bool dropRootPrivileges();

// For use inside a child: the child gets a mount view of its own in which `folder` is a read-only
// mount; other processes still see it writable. Empty when done, else why it could not be done.
std::string mountReadOnlyInOwnView(const std::string& folder);

// For use inside a child: the child gets a mount view of its own in which the folder `onto`
// (which must exist) shows what `folder` holds; other processes still see `onto` as it is. The
// program keeps its settings and its log beside itself, where other tests run at the same time:
// a test that puts something odd there does so in such a view. Empty when done, else why not.
std::string showInOwnView(const std::string& folder, const std::string& onto);

}  // namespace plenko::testing

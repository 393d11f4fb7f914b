#pragma once
// Child processes: started with posix_spawnp, arguments passed unchanged as argv,
// every descriptor but the three standard ones closed in the child.
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/fdio.h"

namespace plenko {

// Where one of the child's standard streams goes.
struct Stdio {
  enum class Kind { Null, Pipe, File };
  Kind kind = Kind::Null;
  std::string path;  // File: created or truncated before the start

  static Stdio null() { return {}; }
  static Stdio pipe() { return {Kind::Pipe, {}}; }
  static Stdio file(std::string p) { return {Kind::File, std::move(p)}; }
};

struct SpawnRequest {
  std::string program;  // a path, or a bare name looked up on PATH
  std::vector<std::string> args;
  Stdio in, out, err;
  // A start that the system refuses names the program by its file name alone, "<name>: <system
  // message>", for a program file that the user knows by its name; by default as in spawnProcess.
  bool nameByFileName = false;
};

// A running child. Move-only; a child still running when this is destroyed is killed and reaped.
class ChildProcess {
 public:
  ChildProcess() = default;
  ChildProcess(ChildProcess&& o) noexcept;
  ChildProcess& operator=(ChildProcess&& o) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  pid_t pid() const { return pid_; }
  // Our ends of the pipes, -1 where the stream is not a pipe (or was closed).
  int stdinFd() const { return in_.get(); }
  int stdoutFd() const { return out_.get(); }

  // Writes all bytes to the child's stdin; the system's error text on failure (EPIPE when it exited).
  Result<void> writeAll(std::string_view bytes);
  void closeStdin();
  // Reads stdout and stderr until both end, handing each chunk to its sink (either may be empty).
  void drain(const std::function<void(std::string_view)>& onStdout,
             const std::function<void(std::string_view)>& onStderr);
  // Waits for the exit: the exit code, or 128 + the signal number for a killed child.
  uint32_t wait();
  // The same, but a wait that fails (the child cannot be reaped) answers the system's error text.
  Result<uint32_t> waitChecked();
  // SIGKILL, then reap.
  void kill();
  bool running() const { return pid_ > 0; }

 private:
  friend Result<ChildProcess> spawnProcess(const SpawnRequest& req);
  pid_t pid_ = -1;
  ownedFd in_, out_, err_;
};

// From here on a write into a pipe nobody reads, or past the file-size limit (RLIMIT_FSIZE), fails
// with EPIPE or EFBIG and is reported by the step that wrote, instead of ending the process. A
// signal that already has a handler of its own is left alone. Children still start with both at
// their defaults.
void ignoreWriteSignals();

// Starts a child. A failure carries only the system's words ("exec: \"x\": executable file not
// found in $PATH", "fork/exec /p: Permission denied"); callers wrap it in their message.
// A pipe that cannot be made fails with the kind NoPipe ("pipe: <reason>").
Result<ChildProcess> spawnProcess(const SpawnRequest& req);

// Starts a program without waiting, its streams on /dev/null; a thread reaps it.
// Failure: "启动失败：%v".
Result<void> startHidden(const std::string& program, const std::vector<std::string>& args);
// The same for a program file that the user knows by its name (a downloaded update): a failure
// names it by that name and never by the folder it lies in, "启动失败：<name>: <system message>".
Result<void> startFileHidden(const std::string& path, const std::vector<std::string>& args);

}  // namespace plenko

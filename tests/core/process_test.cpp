/*
 * Tests the child-process layer: startHidden, which launches a program with no streams of its own,
 * and spawnProcess, which returns a ChildProcess whose stdin, stdout and stderr are each a pipe,
 * the null device or a file. Helpers build a shell recorder that writes its arguments
 * NUL-separated, and count threads in /proc/self/task and descriptors in /proc/self/fd, so tests
 * can check that a failure leaves no waiter thread or open descriptor behind. The ChildProcess
 * tests keep a fixed order: writeAll, then closeStdin so the child sees the end of its input, then
 * drain to read both pipes, then wait for the exit status.
 */
#include "core/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <filesystem>
#include <thread>

#include "support/fdlimit.h"
#include "support/tempdir.h"

namespace plenko {
namespace {

using testing::slurp;
using testing::TempDir;
using testing::waitForFile;

// A shell script that writes its arguments, each followed by a NUL byte, to `out`,
// through a temporary file so that the file appears whole.
std::vector<std::string> recorder(const std::string& out, std::vector<std::string> args) {
  // $0 is the first argument after the -c script, here `out`, and "$@" the rest, so each argument
  // is printed with a NUL after it. Writing to out.part and then renaming means waitForFile never
  // sees a half-written file. Example: args {"a", ""} give the bytes "a\0\0".
  std::vector<std::string> argv = {"-c", "printf '%s\\0' \"$@\" > \"$0.part\" && mv \"$0.part\" \"$0\"", out};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

// Builds the exact bytes that recorder's printf writes, so an empty argument still shows up as a
// lone NUL.
std::string nulJoined(const std::vector<std::string>& args) {
  std::string s;
  for (const auto& a : args) s += a + '\0';
  return s;
}

// Counts the entries of /proc/self/task, one per thread; the '.' test skips "." and "..". If the
// folder cannot be opened, the count is 0.
int threadCount() {
  int n = 0;
  if (DIR* d = ::opendir("/proc/self/task")) {
    while (dirent* e = ::readdir(d)) n += e->d_name[0] != '.';
    ::closedir(d);
  }
  return n;
}

// Arguments that a quoting layer could split, unescape or expand: spaces, an empty string, quotes,
// backslashes, tabs, line feeds, shell variables, globs and non-ASCII text.
const std::vector<std::string> kAwkwardArgs = {
    "url.dll,FileProtocolHandler",
    "/home/user/My Videos/第 1 集.mp4",
    "",
    "say \"hi\"",
    "C:\\Program Files\\",
    "back\\\\\"slash",
    "tab\there",
    "$HOME *",
    "'single'",
    "line\nbreak",
};

TEST(StartHidden, ArgumentsArriveUnchanged) {
  TempDir t;
  const std::string out = t / "args";
  ASSERT_TRUE(startHidden("sh", recorder(out, kAwkwardArgs)));  // a bare name is found on PATH
  ASSERT_TRUE(waitForFile(out));
  EXPECT_EQ(slurp(out), nulJoined(kAwkwardArgs));
}

TEST(StartHidden, AMissingProgramFailsWithoutAWaiter) {
  // Taken before the failing starts; a start that fails before any child exists must not leave a
  // thread behind to wait for it, so the count may not grow.
  int before = threadCount();
  struct Case {
    std::string program, want;
  } cases[] = {
      {"plenko-no-such-program", "启动失败：exec: \"plenko-no-such-program\": executable file not found in $PATH"},
      {"/nonexistent/prog", "启动失败：fork/exec /nonexistent/prog: No such file or directory"},
      {"", "启动失败：exec: no command"},
  };
  // The three cases fail differently: a bare name not found on PATH, an absolute path that does
  // not exist, and an empty program name. Each message is compared whole.
  for (const auto& c : cases) {
    auto r = startHidden(c.program, {"x"});
    ASSERT_FALSE(r) << c.program;
    EXPECT_EQ(r.error().msg, c.want);
  }
  EXPECT_LE(threadCount(), before);  // an earlier waiter may end meanwhile
}

TEST(StartHidden, TheChildSeesNullStreamsAndInheritsTheFolder) {
  TempDir t;
  const std::string out = t / "seen";
  // readlink prints where descriptors 0, 1 and 2 of the shell point, and pwd prints its working
  // folder; the same part-and-rename step as recorder keeps the read whole.
  ASSERT_TRUE(startHidden("/bin/sh", {"-c", "r=\"$(readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2; pwd)\"; echo \"$r\" > \"$0.part\"; mv \"$0.part\" \"$0\"", out}));
  ASSERT_TRUE(waitForFile(out));
  char cwd[4096];
  // The child's folder must equal this process's current one.
  ASSERT_TRUE(::getcwd(cwd, sizeof cwd));
  EXPECT_EQ(slurp(out), "/dev/null\n/dev/null\n/dev/null\n" + std::string(cwd) + "\n");
}

// A start that fails for want of a pipe is told apart from any other failed start.
TEST(SpawnProcess, APipeThatCannotBeMadeHasItsOwnKind) {
  TempDir dir;
  Result<ChildProcess> noPipe = fail("not run"), missing = fail("not run");
  {
    // While in scope, NoFreeDescriptors uses up the descriptor table, so making the stdin pipe
    // fails with EMFILE. The start happens inside the scope and the checks after it, once
    // descriptors are free again.
    testing::NoFreeDescriptors full;
    ASSERT_TRUE(full.ok());
    noPipe = spawnProcess({"/bin/true", {}, Stdio::pipe(), Stdio::null(), Stdio::null()});
  }
  // A missing program fails later, after the pipe was made, and must be of kind Other, not NoPipe.
  missing = spawnProcess({dir / "missing", {}, Stdio::pipe(), Stdio::null(), Stdio::null()});
  ASSERT_FALSE(noPipe);
  EXPECT_EQ(noPipe.error().kind, ErrorKind::NoPipe);
  EXPECT_EQ(noPipe.error().msg, "pipe: Too many open files");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, ErrorKind::Other) << missing.error().msg;
}

TEST(SpawnProcess, PipesCarryBytesBothWays) {
  auto child = spawnProcess({"/bin/sh", {"-c", "cat; echo err >&2; exit 3"}, Stdio::pipe(), Stdio::pipe(), Stdio::pipe()});
  ASSERT_TRUE(child) << child.error().msg;
  // If writing and reading ran on one thread, the child could block on a full stdout pipe while we
  // block on a full stdin pipe. The reader thread drains while this thread writes.
  std::string input(1 << 20, 'a');  // larger than a pipe's buffer in both directions
  std::string gotOut, gotErr;
  std::thread reader([&] {
    child->drain([&](std::string_view s) { gotOut += s; }, [&](std::string_view s) { gotErr += s; });
  });
  ASSERT_TRUE(child->writeAll(input));
  // Closing stdin gives cat the end of its input; without it cat never exits and drain never
  // returns.
  child->closeStdin();
  reader.join();
  EXPECT_EQ(child->wait(), 3u);
  EXPECT_EQ(gotOut.size(), input.size());
  EXPECT_EQ(gotOut, input);
  EXPECT_EQ(gotErr, "err\n");
  EXPECT_FALSE(child->running());
}

TEST(SpawnProcess, FullOutputOnBothStreamsDoesNotBlock) {
  // Each stream gets 300000 bytes, more than a pipe holds. drain must read both streams at once,
  // or the child blocks on a full stderr while we wait on stdout.
  auto child = spawnProcess({"/bin/sh", {"-c", "head -c 300000 /dev/zero; head -c 300000 /dev/zero >&2"},
                             Stdio::null(), Stdio::pipe(), Stdio::pipe()});
  ASSERT_TRUE(child);
  size_t out = 0, err = 0;
  child->drain([&](std::string_view s) { out += s.size(); }, [&](std::string_view s) { err += s.size(); });
  EXPECT_EQ(child->wait(), 0u);
  EXPECT_EQ(out, 300000u);
  EXPECT_EQ(err, 300000u);
}

TEST(SpawnProcess, StderrToAFile) {
  TempDir t;
  // The old content is longer than the new output, so an exact match shows the file is truncated
  // on open rather than overwritten in place.
  testing::writeFile(t / "err.log", "old content that must go");
  auto child = spawnProcess({"/bin/sh", {"-c", "echo 日志 >&2"}, Stdio::null(), Stdio::null(), Stdio::file(t / "err.log")});
  ASSERT_TRUE(child);
  EXPECT_EQ(child->wait(), 0u);
  EXPECT_EQ(slurp(t / "err.log"), "日志\n");

  // A file in a missing folder fails the start itself, with the open error as the message.
  auto bad = spawnProcess({"/bin/true", {}, Stdio::null(), Stdio::null(), Stdio::file(t / "no/such/err.log")});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().msg, "open " + (t / "no/such/err.log") + ": No such file or directory");
}

TEST(SpawnProcess, WritingToAnExitedChildFailsInsteadOfKillingUs) {
  auto child = spawnProcess({"/bin/sh", {"-c", "exit 0"}, Stdio::pipe(), Stdio::null(), Stdio::null()});
  ASSERT_TRUE(child);
  EXPECT_EQ(child->wait(), 0u);
  std::string frame(1 << 16, 'f');
  Result<void> r;
  // Up to ten 64 KiB writes, stopping at the first failure; the failed write must come back as an
  // error with EPIPE rather than end this process by a signal.
  for (int i = 0; i < 10 && r; ++i) r = child->writeAll(frame);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().msg, "write |1: Broken pipe");
}

TEST(SpawnProcess, TheChildStartsWithTheWriteSignalsThatWeIgnoreAtTheirDefaults) {
  // After ignoreWriteSignals, SIGPIPE and SIGXFSZ are both checked to be ignored in this process.
  ignoreWriteSignals();
  for (int sig : {SIGPIPE, SIGXFSZ}) {
    struct sigaction now {};
    ASSERT_EQ(::sigaction(sig, nullptr, &now), 0);
    EXPECT_EQ(now.sa_handler, SIG_IGN) << sig;
  }
  // The kernel's mask of the child's ignored signals, one bit per signal number less one.
  auto child = spawnProcess({"/bin/sh", {"-c", "sed -n 's/^SigIgn:[[:space:]]*//p' /proc/self/status"}, Stdio::null(),
                             Stdio::pipe(), Stdio::null()});
  ASSERT_TRUE(child) << child.error().msg;
  std::string out;
  child->drain([&](std::string_view s) { out += s; }, [](std::string_view) {});
  EXPECT_EQ(child->wait(), 0u);
  // SigIgn is hexadecimal, and signal n is bit n-1, so SIGPIPE (13) is bit 12. An ignored
  // disposition survives exec, so both bits being clear shows the child had them reset to the
  // default.
  const unsigned long long ignored = std::stoull(out, nullptr, 16);
  for (int sig : {SIGPIPE, SIGXFSZ}) EXPECT_EQ(ignored >> (sig - 1) & 1, 0u) << sig << " ignored in the child: " << out;
}

TEST(SpawnProcess, KillEndsAHungChild) {
  auto child = spawnProcess({"sleep", {"30"}, Stdio::pipe(), Stdio::pipe(), Stdio::null()});
  ASSERT_TRUE(child);
  pid_t pid = child->pid();
  // kill must also reap: afterwards running() is false, and kill(pid, 0) fails because the pid no
  // longer exists.
  child->kill();
  EXPECT_FALSE(child->running());
  EXPECT_NE(::kill(pid, 0), 0) << "reaped";

  auto again = spawnProcess({"sleep", {"30"}, Stdio::null(), Stdio::null(), Stdio::null()});
  ASSERT_TRUE(again);
  ::kill(again->pid(), SIGTERM);
  // A child ended by a signal reports 128 plus the signal number, as shells do: 128 + 15 = 143 for
  // SIGTERM on Linux.
  EXPECT_EQ(again->wait(), 128u + SIGTERM);
}

TEST(SpawnProcess, NoDescriptorOfOursLeaksIntoTheChild) {
  TempDir t;
  // A descriptor opened without close-on-exec, as a library might.
  int stray = ::open((t / "stray").c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(stray, 0);
  // The shell names every descriptor from 3 to past ours that it holds (stat only, nothing opened).
  std::string probe = strf("for n in $(seq 3 %d); do [ -e /proc/$$/fd/$n ] && echo $n; done; true", stray + 8);
  auto child = spawnProcess({"/bin/sh", {"-c", probe}, Stdio::pipe(), Stdio::pipe(), Stdio::null()});
  ASSERT_TRUE(child);
  child->closeStdin();
  std::string out;
  child->drain([&](std::string_view s) { out += s; }, {});
  child->wait();
  ::close(stray);
  EXPECT_EQ(out, "");
}

// Counts the entries of /proc/self/fd, including the one the iterator itself holds, so two counts
// taken this way can be compared.
size_t openDescriptors() {
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

TEST(SpawnProcess, NoDescriptorStaysOpenWhateverTheOutcome) {
  TempDir t;
  // Taken before anything is spawned; every path below must end with this same count.
  const size_t before = openDescriptors();
  // Starts that fail after some of the streams were made.
  const SpawnRequest failing[] = {
      {"/nonexistent/program", {}, Stdio::pipe(), Stdio::pipe(), Stdio::file(t / "err")},
      {"sh", {"-c", "true"}, Stdio::pipe(), Stdio::file(t / "no/such/folder/out"), Stdio::pipe()},
  };
  // The first start fails at exec, after two pipes and a file were made; the second fails at
  // opening its file, after one pipe. Both must close whatever they made.
  for (const auto& req : failing) EXPECT_FALSE(spawnProcess(req)) << req.program;
  EXPECT_EQ(openDescriptors(), before);

  // Children handed from owner to owner, one replacing the other.
  {
    auto sleeping = spawnProcess({"sleep", {"30"}, Stdio::pipe(), Stdio::pipe(), Stdio::pipe()});
    auto echoing = spawnProcess({"cat", {}, Stdio::pipe(), Stdio::pipe(), Stdio::file(t / "err")});
    ASSERT_TRUE(sleeping && echoing);
    const pid_t sleeper = sleeping->pid();
    // Move-construction takes over the sleeping child. Move-assigning the cat child over it must
    // kill and reap the sleeper and close its three pipes, or the count at the end would differ.
    ChildProcess held(std::move(*sleeping));
    held = std::move(*echoing);  // the sleeping child is killed, its pipes closed
    // With WNOHANG, waitpid returns -1 with ECHILD here because the pid is no longer a child of
    // ours, that is, it was already reaped.
    EXPECT_EQ(::waitpid(sleeper, nullptr, WNOHANG), -1) << "the replaced child was left running or unreaped";
    EXPECT_EQ(errno, ECHILD);
    ASSERT_TRUE(held.writeAll("x"));
    held.closeStdin();
    std::string out;
    held.drain([&](std::string_view s) { out += s; }, {});
    EXPECT_EQ(out, "x");
    EXPECT_EQ(held.wait(), 0u);
  }
  // Once held leaves its scope, its pipes are closed and the count must equal the starting one.
  EXPECT_EQ(openDescriptors(), before);
}

}  // namespace
}  // namespace plenko

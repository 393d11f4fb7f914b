#include "core/runlog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <thread>
#include <vector>

#include "core/fdio.h"
#include "core/paths.h"
#include "core/scrub.h"
#include "core/util.h"
#include "support/child.h"
#include "support/runlog_tail.h"
#include "support/specialfile.h"
#include "support/tempdir.h"

namespace plenko {
namespace {

using testing::slurp;
using testing::TempDir;

// A log file of exactly `size` bytes.
void fillLog(const std::string& path, size_t size) { testing::writeFile(path, std::string(size, 'x')); }

TEST(RunLogRotation, OnlyALogLargerThanTwoMebibytesMovesAside) {
  TempDir t;
  const std::string log = t / "run.log";
  const std::string line = "2024-01-02 03:04:05 行\n";

  fillLog(log, 2097152);
  appendLogLine(log, line);
  EXPECT_FALSE(isFile(log + ".1")) << "exactly 2,097,152 bytes stays";
  EXPECT_EQ(slurp(log).size(), 2097152 + line.size());

  fillLog(log, 2097153);
  appendLogLine(log, line);
  ASSERT_TRUE(isFile(log + ".1"));
  EXPECT_EQ(slurp(log + ".1"), std::string(2097153, 'x'));
  EXPECT_EQ(slurp(log), line);
}

TEST(RunLogRotation, ASecondRotationReplacesTheOlderLog) {
  TempDir t;
  const std::string log = t / "run.log";
  fillLog(log, 2097153);
  appendLogLine(log, "first\n");
  fillLog(log, 2097160);
  appendLogLine(log, "second\n");
  EXPECT_EQ(slurp(log + ".1").size(), 2097160u);
  EXPECT_EQ(slurp(log), "second\n");
  EXPECT_FALSE(isFile(log + ".1.1"));
  EXPECT_FALSE(isFile(log + ".2"));
}

TEST(RunLogRotation, AMissingFolderDropsTheLine) {
  TempDir t;
  appendLogLine(t / "gone/run.log", "lost\n");
  EXPECT_FALSE(isDir(t / "gone"));
}

// A log whose place holds a pipe gets no line, and the append returns at once: opening a pipe
// with no reader for writing waits for one, and all logging waits behind the held lock. A
// reader that holds the pipe open still gets nothing: the log is a file or nothing. The
// append runs in a child with a limit, so that one that waits fails instead of hanging.
TEST(RunLogRotation, APipeInTheLogsPlaceGetsNoLine) {
  TempDir t;
  const std::string log = t / "run.log";
  testing::makeFifo(log);
  for (const bool reader : {false, true}) {
    SCOPED_TRACE(reader ? "a reader holds the pipe" : "no reader");
    ownedFd held;
    if (reader) {
      held = testing::openFifoReader(log);
      ASSERT_TRUE(held);
    }
    auto said = testing::runInChild([&] {
      appendLogLine(log, "lost\n");
      appendLogLine(log, "lost again\n");  // the lock was let go
      return std::string("returned");
    });
    EXPECT_EQ(said, "returned") << "the append waited";
    if (reader) {
      EXPECT_EQ(testing::pendingBytes(held.get()), "") << "the pipe got a line";
    }
  }
}

// A link in the log's place is not followed, whatever it leads to: the line is dropped, and the
// file it names is neither written nor made.
TEST(RunLogRotation, ALinkInTheLogsPlaceIsNotFollowed) {
  TempDir t;
  testing::writeFile(t / "theirs.txt", "theirs");
  const struct {
    const char* what;
    std::string target;
    std::string after;  // the target's content afterwards; "" for none
  } cases[] = {
      {"a link to a file", t / "theirs.txt", "theirs"},
      {"a link to nothing", t / "made.txt", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string log = t / "run.log";
    std::filesystem::remove(log);
    std::filesystem::create_symlink(c.target, log);
    appendLogLine(log, "lost\n");
    EXPECT_EQ(slurp(c.target), c.after);
    EXPECT_EQ(std::filesystem::exists(c.target), !c.after.empty());
    EXPECT_TRUE(std::filesystem::is_symlink(log));
  }
}

TEST(RunLogRotation, LinesFromManyThreadsNeverInterleave) {
  TempDir t;
  const std::string log = t / "run.log";
  std::vector<std::thread> threads;
  for (int k = 0; k < 8; ++k)
    threads.emplace_back([&, k] {
      for (int i = 0; i < 200; ++i) appendLogLine(log, std::string(100, static_cast<char>('a' + k)) + "\n");
    });
  for (auto& th : threads) th.join();
  std::string all = slurp(log);
  ASSERT_EQ(all.size(), 8u * 200u * 101u);
  for (size_t at = 0; at < all.size(); at += 101) {
    EXPECT_EQ(all.substr(at, 100), std::string(100, all[at]));
    EXPECT_EQ(all[at + 100], '\n');
  }
}

TEST(Logf, TimeStampedMaskedLineInTheTempRoot) {
  const std::string tag = strf("logf-%d", nowUnixMicro());
  logf("%s 下载 https://cdn.example/x.7z，失败 %d", tag, 3);
  std::string all = slurp(joinPath(tempRoot(), "run.log"));
  size_t at = all.find(tag);
  ASSERT_NE(at, std::string::npos);
  ASSERT_GE(at, 20u);
  std::string line = all.substr(at - 20, all.find('\n', at) - (at - 20));
  EXPECT_TRUE(std::regex_match(line.substr(0, 20), std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d )"))) << line;
  EXPECT_EQ(line.substr(20), tag + " 下载 " + std::string(kAddressMarker) + "，失败 3");
}

// Whatever a message holds, it is one line of the file: a line feed inside it is written as "\n",
// so a file name cannot start a line of its own with a time stamp of its choosing. Carriage
// returns stay as they are. Addresses are masked first, so a line feed still ends one.
TEST(Logf, AMessageIsOneLineOfTheFile) {
  const std::string forged = "\n2026-01-01 00:00:00 [生成] 视频生成完成";
  const struct {
    const char* why;
    std::string message;
    std::string written;
  } cases[] = {
      {"forged entry in a path", "/home/u/a" + forged + ".pdf",
       "/home/u/a\\n2026-01-01 00:00:00 [生成] 视频生成完成.pdf"},
      {"line feed at the end", "end\n", "end\\n"},
      {"only line feeds", "\n\n", "\\n\\n"},
      {"CR LF", "a\r\nb", "a\r\\nb"},
      {"carriage return alone", "  [stderr] frame=1\rframe=2", "  [stderr] frame=1\rframe=2"},
      {"address ended by a line feed", "get https://cdn.example/x\nnext",
       "get " + std::string(kAddressMarker) + "\\nnext"},
      {"backslash n already in the text", "C:\\new\\x", "C:\\new\\x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const std::string tag = strf("one-line-%d ", nowUnixMicro());
    testing::RunLogTail tail;
    logLine(tag + c.message);
    const std::string added = tail.added();
    const size_t at = added.find(tag);
    ASSERT_NE(at, std::string::npos);
    ASSERT_GE(at, 20u);
    ASSERT_TRUE(at == 20 || added[at - 21] == '\n') << "the time stamp starts a line";
    const size_t end = added.find('\n', at);
    ASSERT_NE(end, std::string::npos);
    EXPECT_EQ(added.substr(at, end - at), tag + c.written);
    EXPECT_EQ(added.find("\n2026-01-01 00:00:00 [生成]"), std::string::npos);
  }
}

TEST(LogTimestamp, LocalTimeWithoutFraction) {
  EXPECT_TRUE(std::regex_match(logTimestamp(), std::regex(R"(\d{4}-(0\d|1[0-2])-[0-3]\d ([01]\d|2[0-3]):[0-5]\d:[0-5]\d)")));
}

}  // namespace
}  // namespace plenko

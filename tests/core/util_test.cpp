/*
 * Tests the path checks and small helpers from core/util: isFile and isDir against real files,
 * folders and symlinks made in a temporary folder; isRegularFile against pipes, sockets and
 * devices; randInt's range and its answer on empty ranges; trimFloat's shortest plain decimal;
 * nowUnixMicro against the wall clock; and trimSpace's set of Unicode white space. Each
 * table-driven test streams the case's path or input after its expectation, so a failure names its
 * row.
 */
#include "core/util.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <ctime>
#include <set>

#include "support/specialfile.h"
#include "support/tempdir.h"

namespace plenko {
namespace {

using testing::TempDir;

// A symlink counts as what it points at: to-file is a file and to-dir a folder. The dangling link,
// a path below a plain file and the empty path are neither.
TEST(PathTests, FileAndFolder) {
  TempDir t;
  testing::writeFile(t / "file", "x");
  ASSERT_EQ(::mkdir((t / "dir").c_str(), 0755), 0);
  ASSERT_EQ(::symlink((t / "file").c_str(), (t / "to-file").c_str()), 0);
  ASSERT_EQ(::symlink((t / "dir").c_str(), (t / "to-dir").c_str()), 0);
  // "gone" is never created, so this link dangles.
  ASSERT_EQ(::symlink((t / "gone").c_str(), (t / "dangling").c_str()), 0);
  struct Case {
    std::string path;
    bool file, dir;
  } cases[] = {
      {t / "missing", false, false}, {t / "file", true, false},     {t / "dir", false, true},
      {t / "to-file", true, false},  {t / "to-dir", false, true},   {t / "dangling", false, false},
      {t / "file/below", false, false}, {"", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isFile(c.path), c.file) << c.path;
    EXPECT_EQ(isDir(c.path), c.dir) << c.path;
  }
}

// Only a regular file can be read to its end without blocking: pipes, sockets and devices are not.
TEST(PathTests, RegularFile) {
  TempDir t;
  testing::writeFile(t / "file", "x");
  ASSERT_EQ(::mkdir((t / "dir").c_str(), 0755), 0);
  testing::makeFifo(t / "pipe");
  testing::makeSocket(t / "socket");
  ASSERT_EQ(::symlink((t / "file").c_str(), (t / "to-file").c_str()), 0);
  ASSERT_EQ(::symlink((t / "pipe").c_str(), (t / "to-pipe").c_str()), 0);
  // The link leads to a character device, so following it still finds no regular file.
  ASSERT_EQ(::symlink("/dev/zero", (t / "to-zero").c_str()), 0);
  struct Case {
    std::string path;
    bool regular;
  } cases[] = {
      {t / "file", true},    {t / "to-file", true},  {t / "missing", false}, {t / "dir", false},   {t / "pipe", false},
      {t / "socket", false}, {t / "to-pipe", false}, {t / "to-zero", false}, {"/dev/null", false}, {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isRegularFile(c.path), c.regular) << c.path;
}

// A bound of 1 leaves only 0 in [0, 1), and the empty bounds 0 and -5 must also answer 0 rather
// than fail. The draws are repeated because the result is random.
TEST(RandInt, EmptyRangesGiveZero) {
  for (int i = 0; i < 50; ++i) {
    EXPECT_EQ(randInt(0), 0);
    EXPECT_EQ(randInt(-5), 0);
    EXPECT_EQ(randInt(1), 0);
  }
}

// Each value is missed in 2000 draws with chance (4/5)^2000, so all five must show up. INT64_MAX
// then checks that the widest bound still keeps every draw within [0, bound).
TEST(RandInt, StaysInRangeAndReachesEveryValue) {
  std::set<int64_t> seen;
  for (int i = 0; i < 2000; ++i) {
    int64_t v = randInt(5);
    ASSERT_GE(v, 0);
    ASSERT_LT(v, 5);
    seen.insert(v);
  }
  EXPECT_EQ(seen.size(), 5u);
  const int64_t big = INT64_MAX;
  for (int i = 0; i < 100; ++i) {
    int64_t v = randInt(big);
    ASSERT_GE(v, 0);
    ASSERT_LT(v, big);
  }
}

TEST(TrimFloat, ShortestPlainDecimal) {
  struct Case {
    double v;
    const char* want;
  } cases[] = {
      {2, "2"},
      {3, "3"},
      {1.5, "1.5"},
      {0.1, "0.1"},
      {-2.75, "-2.75"},
      {1e21, "1000000000000000000000"},
      {1e-7, "0.0000001"},
      {-0.0, "-0"},
      {0, "0"},
      {1234567.0, "1234567"},
      {0.1 + 0.2, "0.30000000000000004"},
      {123456789012345678.0, "123456789012345680"},
  };
  for (const auto& c : cases) EXPECT_EQ(trimFloat(c.v), c.want) << c.want;
}

// nowUnixMicro must fall between two wall-clock reads taken around it. tv_nsec/1000 truncates, so
// 5 s and 1999 ns reads as 5000001.
TEST(NowUnixMicro, CountsMicrosecondsOfTheWallClock) {
  // Read the wall clock itself on both sides: time() may read a coarse copy of it that lags
  // behind by a tick, so a second that has just begun can still read as the one before.
  auto wallMicros = [] {
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
  };
  const int64_t before = wallMicros();
  const int64_t now = nowUnixMicro();
  const int64_t after = wallMicros();
  EXPECT_GE(now, before);
  EXPECT_LE(now, after);
}

// Both ends lose ASCII controls, no-break, ideographic and the other Unicode spaces, and the line
// and paragraph separators. The zero-width space stays, and an invalid UTF-8 byte is kept as a
// non-space.
TEST(TrimSpace, UnicodeWhiteSpaceAtBothEnds) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {" \t\n\r\v\fa b\t", "a b"},
      {"\u3000路径\u3000", "路径"},
      {"\u00A0\u0085x\u2028\u2029\u202F\u205F\u1680\u2000\u200A", "x"},
      {"\u200Bx\u200B", "\u200Bx\u200B"},  // zero-width space is no white space
      {"\xff ", "\xff"},                    // an invalid byte is kept, and is no space
      {"  ", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(trimSpace(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace plenko

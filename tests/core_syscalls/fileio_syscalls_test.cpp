// The file writer's promises as the system sees them: what is synced, renamed and read, in
// which order, and what a failed call at the system's level does to the result.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "core/fdio.h"
#include "core/fileio.h"
#include "core/jsonx.h"
#include "core/settings.h"
#include "support/tempdir.h"
#include "support/wait.h"
#include "syscalls.h"

namespace plenko {
namespace {

using testing::namesIn;
using testing::slurp;
using testing::TempDir;
namespace sys = testing::syscalls;

// Replaces `target` through a hidden file of its own, as the program's own writers do.
Result<void> viaBesideFile(const std::string& target, const std::string& bytes) {
  auto file = besideFile::create(target + ".hidden", target, O_WRONLY | O_EXCL, 0644);
  if (!file) return fail(file.error());
  if (auto w = writeAll(file->fd(), bytes, target); !w) return w;
  return file->commit();
}

// Each writer puts the whole file on disk under its hidden name, then gives it the target's
// name, then puts the folder's new entry on disk: without the last step a power loss can take
// the replace back.
TEST(CommitOrder, FileSyncedThenRenamedThenFolderSynced) {
  const struct {
    const char* writer;
    std::function<Result<void>(const std::string&, const std::string&)> write;
  } cases[] = {
      {"writeFileAtomic", [](const std::string& t, const std::string& b) { return writeFileAtomic(t, b); }},
      {"besideFile", viaBesideFile},
      {"settings save",
       [](const std::string& t, const std::string& b) {
         return saveSettingsTo(t, Json{{"pad", b}});
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.writer);
    TempDir dir;
    sys::Watch watch(dir.path());
    const std::string target = watch.folder() + "/out.json";
    testing::writeFile(target, "old");
    const std::string bytes(100000, 'n');
    ASSERT_TRUE(c.write(target, bytes));
    const std::string written = slurp(target);
    EXPECT_GE(written.size(), bytes.size());

    const auto calls = sys::calls();
    ASSERT_EQ(calls.size(), 3u) << "one sync of the file, one rename, one sync of the folder";
    const std::string hidden = calls[0].path;
    EXPECT_TRUE(hidden.starts_with(target + ".")) << hidden;
    EXPECT_EQ(calls[0], (sys::Call{"fsync", hidden, "", static_cast<long long>(written.size())}))
        << "the whole content is synced under the hidden name";
    EXPECT_EQ(calls[1], (sys::Call{"rename", hidden, target}));
    EXPECT_EQ(calls[2], (sys::Call{"fsync", watch.folder(), ""}));
    EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"out.json"});
  }
}

// The folder's sync comes after the rename: the target holds the new content by then, and the
// hidden name is gone. A failed folder sync is still a failed commit, so that nobody counts on
// the replace surviving a power loss; a folder whose file system cannot sync folders (EINVAL)
// has nothing more to do.
TEST(CommitOrder, AFailedFolderSyncFailsTheCommitAfterTheReplace) {
  const struct {
    int err;
    bool fails;
  } cases[] = {{EIO, true}, {ENOSPC, true}, {EINVAL, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    TempDir dir;
    sys::Watch watch(dir.path());
    const std::string target = watch.folder() + "/out.mp4";
    testing::writeFile(target, "old");
    sys::failSync(watch.folder(), c.err);

    auto file = besideFile::create(target + ".hidden", target, O_WRONLY | O_EXCL, 0644);
    ASSERT_TRUE(file);
    ASSERT_TRUE(writeAll(file->fd(), "new", target));
    auto r = file->commit();
    EXPECT_EQ(slurp(target), "new");
    EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"out.mp4"});
    if (!c.fails) {
      EXPECT_TRUE(r) << r.error().msg;
      continue;
    }
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, ErrorKind::SyncFailed);
    EXPECT_EQ(r.error().code, c.err);
    EXPECT_EQ(r.error().msg, pathError("sync folder", watch.folder(), c.err));
    EXPECT_EQ(failedStep(r.error()), "sync");

    // The whole-file writer reports it as a failed write, as it does a failed sync of the file.
    testing::writeFile(target, "old");
    auto w = writeFileAtomic(target, "newer");
    ASSERT_FALSE(w);
    EXPECT_EQ(w.error().msg, pathError("write", target, c.err));
    EXPECT_EQ(slurp(target), "newer");
    EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"out.mp4"});
  }
}

// A read that fails midway makes the whole read fail: a file read in part is no file. An
// interrupted read is only tried again.
TEST(ReadFile, AReadErrorMidwayIsNoFileAndAnInterruptionIsRetried) {
  const struct {
    int err;
    bool whole;
  } cases[] = {{EIO, false}, {EINTR, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    TempDir dir;
    sys::Watch watch(dir.path());
    std::string bytes;
    for (int i = 0; i < 5000; ++i) bytes += static_cast<char>('a' + i % 26);
    testing::writeFile(dir / "plenko.json", bytes);
    sys::failSecondRead(1000, c.err);
    auto got = readFile(dir / "plenko.json");
    if (c.whole) {
      ASSERT_TRUE(got);
      EXPECT_EQ(*got, bytes);
    } else {
      EXPECT_FALSE(got) << "answered " << got->size() << " bytes";
    }
  }
}

// Two writers of one file that hold no lock of their own: the first is held inside its sync
// until the second has finished. Each writes under a name of its own, so both succeed, each
// puts its own whole content in place, the last rename wins and no hidden file stays.
TEST(WriteFileAtomic, OverlappingWritersOfOneFileEachReplaceItWhole) {
  TempDir dir;
  sys::Watch watch(dir.path());
  const std::string target = watch.folder() + "/registry.json";
  const std::string first(70000, '1'), second(30000, '2');
  // Whose whole content the file holds, without printing it.
  auto whose = [&](const std::string& got) -> std::string {
    if (got == first) return "first";
    if (got == second) return "second";
    return std::to_string(got.size()) + " bytes of neither";
  };
  sys::pauseNextFileSync();
  std::optional<Result<void>> firstDone;
  std::thread writer([&] { firstDone = writeFileAtomic(target, first); });
  const bool paused = sys::waitForPause(testing::kHangLimit);
  if (paused) {
    auto r = writeFileAtomic(target, second);
    EXPECT_TRUE(r) << r.error().msg;
    EXPECT_EQ(whose(slurp(target)), "second");
  }
  sys::release();
  writer.join();
  ASSERT_TRUE(paused) << "the first writer never synced";
  ASSERT_TRUE(firstDone);
  EXPECT_TRUE(*firstDone) << firstDone->error().msg;
  EXPECT_EQ(whose(slurp(target)), "first") << "the last rename wins";
  EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"registry.json"});
}

}  // namespace
}  // namespace plenko

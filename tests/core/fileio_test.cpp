// Files replaced whole: the hidden file beside the target, and the commit that puts it in place.
#include "core/fileio.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <set>
#include <string>

#include "core/fdio.h"
#include "support/child.h"
#include "support/specialfile.h"
#include "support/tempdir.h"

namespace plenko {
namespace {

namespace fs = std::filesystem;
using testing::namesIn;
using testing::slurp;
using testing::TempDir;
using testing::writeFile;

unsigned modeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

Result<besideFile> written(const std::string& temp, const std::string& target, std::string_view bytes) {
  auto file = besideFile::create(temp, target, O_WRONLY | O_EXCL, 0640);
  if (file) {
    EXPECT_TRUE(writeAll(file->fd(), bytes, temp));
  }
  return file;
}

TEST(BesideFile, CommitPutsTheWholeFileInTheTargetsPlace) {
  TempDir dir;
  const mode_t old = ::umask(022);
  writeFile(dir / "out", "the old content, longer than the new");
  {
    auto file = written(dir / ".hidden", dir / "out", "new");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->path(), dir / ".hidden");
    EXPECT_EQ(slurp(dir / "out"), "the old content, longer than the new") << "the target waits for the commit";
    ASSERT_TRUE(file->commit());
  }  // a committed file is the target's now: its owner going removes nothing
  ::umask(old);
  EXPECT_EQ(slurp(dir / "out"), "new");
  EXPECT_EQ(modeOf(dir / "out"), 0640u);
  EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"out"});
}

TEST(BesideFile, DroppedUncommittedItIsRemovedAndTheTargetStays) {
  TempDir dir;
  writeFile(dir / "out", "old");
  {
    auto file = written(dir / ".hidden", dir / "out", "never seen");
    ASSERT_TRUE(file);
    EXPECT_TRUE(fs::exists(dir / ".hidden"));
  }
  EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"out"});
  EXPECT_EQ(slurp(dir / "out"), "old");

  // A moved owner hands the file on: only the last one commits or removes it.
  auto first = written(dir / ".moved", dir / "moved", "moved");
  ASSERT_TRUE(first);
  besideFile second = std::move(*first);
  first = std::unexpected(Error{"gone"});  // the moved-from owner goes
  EXPECT_TRUE(fs::exists(dir / ".moved"));
  // Assigning over an uncommitted owner drops what it held.
  auto other = written(dir / ".other", dir / "other", "other");
  ASSERT_TRUE(other);
  *other = std::move(second);
  EXPECT_FALSE(fs::exists(dir / ".other"));
  ASSERT_TRUE(other->commit());
  EXPECT_EQ(slurp(dir / "moved"), "moved");
  EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"out", "moved"}));
}

TEST(BesideFile, CreateTakesOrRefusesAnExistingHiddenFileAsAsked) {
  TempDir dir;
  writeFile(dir / ".part", "left from before");

  auto refused = besideFile::create(dir / ".part", dir / "out", O_RDWR | O_EXCL, 0666);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, ErrorKind::OpenFailed);
  EXPECT_EQ(refused.error().code, EEXIST);
  EXPECT_EQ(refused.error().msg, "open " + (dir / ".part") + ": File exists");
  EXPECT_EQ(slurp(dir / ".part"), "left from before") << "a refused file is not the owner's to remove";

  {
    auto emptied = besideFile::create(dir / ".part", dir / "out", O_RDWR | O_TRUNC, 0666);
    ASSERT_TRUE(emptied);
    EXPECT_EQ(slurp(dir / ".part"), "");
  }
  EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{});

  auto noFolder = besideFile::create(dir / "nope/.part", dir / "nope/out", O_RDWR | O_TRUNC, 0666);
  ASSERT_FALSE(noFolder);
  EXPECT_EQ(noFolder.error().msg, "open " + (dir / "nope/.part") + ": No such file or directory");
}

// A file that another writer finished by its path is taken over and committed the same way.
TEST(BesideFile, AdoptsAFileWrittenByItsPath) {
  TempDir dir;
  writeFile(dir / ".by-child.mp4", "muxed");
  writeFile(dir / "out.mp4", "old");
  {
    auto file = besideFile::adopt(dir / ".by-child.mp4", dir / "out.mp4");
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->commit());
  }
  EXPECT_EQ(slurp(dir / "out.mp4"), "muxed");
  EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"out.mp4"});

  // Adopted and dropped: removed like a created one.
  writeFile(dir / ".by-child.mp4", "muxed again");
  ASSERT_TRUE(besideFile::adopt(dir / ".by-child.mp4", dir / "out.mp4"));
  EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"out.mp4"});

  // Nothing written there: nothing to take over.
  auto missing = besideFile::adopt(dir / ".never-written.mp4", dir / "out.mp4");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, ErrorKind::OpenFailed);
  EXPECT_EQ(missing.error().code, ENOENT);
  EXPECT_EQ(slurp(dir / "out.mp4"), "muxed");
}

// Each step of the commit can fail; the target then stays as it was and the hidden file goes.
TEST(BesideFile, AFailedCommitLeavesTheTargetAndRemovesTheHiddenFile) {
  TempDir dir;
  const std::string temp = dir / ".hidden";
  struct Case {
    const char* what;
    std::string target;
    SyncFn sync;
    ErrorKind kind;
    int code;
    std::string message;
  } cases[] = {
      {"sync", dir / "out", [](int) { return errno = EIO, -1; }, ErrorKind::SyncFailed, EIO,
       "sync " + temp + ": Input/output error"},
      // Closed under the owner: its own close then fails.
      {"close", dir / "out", [](int fd) { return ::close(fd); }, ErrorKind::CloseFailed, EBADF,
       "close " + temp + ": Bad file descriptor"},
      // A folder with files in it is never replaced by a file.
      {"rename",
       dir / "full",
       {},
       ErrorKind::RenameFailed,
       EISDIR,
       "rename " + temp + " " + (dir / "full") + ": Is a directory"},
  };
  fs::create_directory(dir / "full");
  writeFile(dir / "full/keep", "kept");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    writeFile(dir / "out", "old");
    auto file = written(temp, c.target, "new");
    ASSERT_TRUE(file);
    auto r = file->commit(c.sync);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, c.kind);
    EXPECT_EQ(r.error().code, c.code);
    EXPECT_EQ(r.error().msg, c.message);
    EXPECT_EQ(failedStep(r.error()), c.what);
    EXPECT_EQ(slurp(dir / "out"), "old");
    EXPECT_EQ(slurp(dir / "full/keep"), "kept");
    EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"out", "full"})) << "the hidden file is removed at once";
  }
}

// The whole-file writer of the settings and the registry, and its texts.
TEST(WriteFileAtomic, ReplacesWhollyOrLeavesTheFileAndNoTemporaryOne) {
  TempDir dir;
  const mode_t old = ::umask(022);
  writeFile(dir / "settings.json", "{\"old\": true}");
  ASSERT_TRUE(writeFileAtomic(dir / "settings.json", "{}"));
  EXPECT_EQ(slurp(dir / "settings.json"), "{}");
  EXPECT_EQ(modeOf(dir / "settings.json"), 0644u);
  ASSERT_TRUE(writeFileAtomic(dir / "registry.json", "{}", 0600));
  EXPECT_EQ(modeOf(dir / "registry.json"), 0600u);
  ::umask(old);

  fs::create_directory(dir / "folder");
  writeFile(dir / "folder/keep", "kept");
  struct Case {
    std::string path, message;
  } cases[] = {
      {dir / "missing/settings.json", "open " + (dir / "missing/settings.json") + ": No such file or directory"},
      {dir / "folder", "rename " + (dir / "folder") + ": Is a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto r = writeFileAtomic(c.path, "new");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().msg, c.message);
  }
  EXPECT_EQ(slurp(dir / "folder/keep"), "kept");
  EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"settings.json", "registry.json", "folder"}));
}

// Only a regular file is read; anything else reads as a file that cannot be read, at once: a
// pipe has no end, and opening one for reading waits for a writer. Each read runs in a child
// with a limit, so that a read that waits fails the test instead of hanging it.
TEST(ReadFile, ReadsRegularFilesOnlyAndNeverWaits) {
  TempDir dir;
  writeFile(dir / "plain", std::string(100000, 'p'));
  writeFile(dir / "empty", "");
  fs::create_symlink(dir / "plain", dir / "link");
  fs::create_directory(dir / "folder");
  testing::makeFifo(dir / "fifo");
  testing::makeFifo(dir / "fed");
  testing::makeSocket(dir / "socket");
  // A writer that holds the pipe open with bytes waiting in it: still no file.
  ownedFd feeder{::open((dir / "fed").c_str(), O_RDWR | O_CLOEXEC)};
  ASSERT_TRUE(feeder);
  ASSERT_TRUE(writeAll(feeder.get(), "{}", "fed"));

  struct Case {
    std::string path;
    std::optional<std::string> want;
  } cases[] = {
      {dir / "plain", std::string(100000, 'p')},
      {dir / "empty", ""},
      {dir / "link", std::string(100000, 'p')},
      {dir / "missing", std::nullopt},
      {dir / "folder", std::nullopt},
      {dir / "fifo", std::nullopt},
      {dir / "fed", std::nullopt},
      {dir / "socket", std::nullopt},
      {"/dev/null", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto said = testing::runInChild([&] {
      auto got = readFile(c.path);
      return got ? "file:" + *got : std::string("none");
    });
    EXPECT_EQ(said, c.want ? "file:" + *c.want : "none") << "readFile did not return";
  }
}

// The system's own files report a size of 0 and are still read to their end.
TEST(ReadFile, ReadsTheSystemsFilesOfNoSize) {
  for (const char* path : {"/proc/meminfo", "/proc/sys/fs/pipe-max-size"}) {
    SCOPED_TRACE(path);
    struct stat st {};
    ASSERT_EQ(::stat(path, &st), 0);
    ASSERT_EQ(st.st_size, 0) << "the case is a file that reports no size";
    auto text = readFile(path);
    ASSERT_TRUE(text);
    EXPECT_FALSE(text->empty());
    EXPECT_EQ(text->back(), '\n') << "read to its end";
  }
  EXPECT_TRUE(readFile("/proc/meminfo")->starts_with("MemTotal:"));
}

}  // namespace
}  // namespace plenko

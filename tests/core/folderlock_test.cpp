// The lock that work holds on its folder, seen from two processes.
#include "core/folderlock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "core/fileio.h"
#include "support/child.h"
#include "support/tempdir.h"
#include "support/wait.h"

namespace plenko {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Whether the system lists a process waiting for an flock on the file with inode `ino`.
bool someoneWaitsFor(ino_t ino) {
  const std::string locks = readFile("/proc/locks").value_or("");
  for (size_t at = 0, end; at < locks.size(); at = end + 1) {
    end = locks.find('\n', at);
    if (end == std::string::npos) end = locks.size();
    const std::string line = locks.substr(at, end - at);
    if (line.find("-> FLOCK") != std::string::npos && line.find(":" + std::to_string(ino) + " ") != std::string::npos)
      return true;
  }
  return false;
}

TEST(FolderLock, HeldByOneProcessTheFolderIsInUseForAnother) {
  TempDir root;
  fs::create_directory(root / "flip_1");
  ownedFd mine = lockFolder(root / "flip_1");
  ASSERT_TRUE(mine);
  auto seen = [&] {
    return testing::runInChild([&] { return tryLockFolder(root / "flip_1").inUse ? "in use" : "free"; });
  };
  EXPECT_EQ(seen(), "in use");
  mine.reset();
  EXPECT_EQ(seen(), "free");
}

// A sweep in another process may take a job's fresh folder before the job has locked it. The job
// then waits for the sweep, and must not take the lock of a folder that is gone.
TEST(FolderLock, AFolderSweptBeforeItsJobLockedItIsNotTaken) {
  TempDir root, signals;
  const std::string dir = root / "flip_2";
  fs::create_directory(dir);
  struct stat st {};
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  testing::ChildProcess sweep([&]() -> std::string {
    sweepLock held = tryLockFolder(dir);
    if (held.inUse || !held.lock) return "no lock";
    if (!writeFileAtomic(signals / "held", "")) return "cannot tell";
    if (!testing::waitUntil([&] { return someoneWaitsFor(st.st_ino); })) return "the job never waited";
    fs::remove_all(dir);
    return "swept";
  });
  ASSERT_TRUE(testing::waitForFile(signals / "held"));
  EXPECT_FALSE(lockFolder(dir));
  EXPECT_EQ(sweep.answer(), "swept");
}

}  // namespace
}  // namespace plenko

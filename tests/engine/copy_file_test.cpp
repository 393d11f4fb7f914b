// Copying the base video to the output: complete copies replace the output, failed ones leave it.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "engine/finalfile.h"
#include "support/tempdir.h"

namespace plenko {
namespace {

namespace fs = std::filesystem;
using testing::namesIn;
using testing::TempDir;
using testing::slurp;
using testing::writeFile;

// The 3 MiB source is large enough to need more than one buffer, so the copy must join several
// reads.
TEST(CopyFile, CreatesOrWhollyReplacesTheDestination) {
  TempDir dir;
  std::string big(3 << 20, 'v');  // more than one buffer's worth
  // A differing byte every 4099 bytes (i = 4099 gives byte 3) means a dropped, repeated or shifted
  // block cannot compare equal.
  for (size_t i = 0; i < big.size(); i += 4099) big[i] = static_cast<char>(i);
  writeFile(dir / "src.mp4", big);

  ASSERT_TRUE(copyFile(dir / "src.mp4", dir / "new.mp4"));
  EXPECT_EQ(slurp(dir / "new.mp4"), big);

  writeFile(dir / "short.mp4", "abc");
  writeFile(dir / "long.mp4", std::string(5 << 20, 'o'));
  // Copying 3 bytes over a 5 MiB file must leave exactly those 3 bytes, with no tail of the old
  // content.
  ASSERT_TRUE(copyFile(dir / "short.mp4", dir / "long.mp4"));
  EXPECT_EQ(slurp(dir / "long.mp4"), "abc");

  EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"src.mp4", "new.mp4", "short.mp4", "long.mp4"}));
}

// Each case rewrites out.mp4 first. It then checks that out.mp4 still holds the old text, that
// occupied is still a folder, and that only the four starting names remain. The message must begin
// with the failing step and its path.
TEST(CopyFile, FailureLeavesAnExistingDestinationUntouched) {
  TempDir dir;
  fs::create_directory(dir / "a_folder");
  writeFile(dir / "src.mp4", "new content");
  fs::create_directory(dir / "occupied");

  struct Case {
    const char* what;
    std::string src, dest;
    std::string errorStart;
  } cases[] = {
      {"missing source", dir / "gone.mp4", dir / "out.mp4", "open " + (dir / "gone.mp4") + ": "},
      // Opening a folder works, reading it fails half-way through the copy.
      {"unreadable source", dir / "a_folder", dir / "out.mp4", "read " + (dir / "a_folder") + ": "},
      {"destination is a folder", dir / "src.mp4", dir / "occupied", "rename " + (dir / "occupied") + ": "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    writeFile(dir / "out.mp4", "the user's old video");
    auto r = copyFile(c.src, c.dest);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().msg.starts_with(c.errorStart)) << r.error().msg;
    EXPECT_EQ(slurp(dir / "out.mp4"), "the user's old video");
    EXPECT_TRUE(fs::is_directory(dir / "occupied"));
    // No temporary file is left behind.
    EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"a_folder", "src.mp4", "occupied", "out.mp4"}));
  }
}

// The missing folder is not created: the copy fails at open with the system's ENOENT text.
TEST(CopyFile, DestinationFolderMissing) {
  TempDir dir;
  writeFile(dir / "src.mp4", "x");
  auto r = copyFile(dir / "src.mp4", dir / "nope/out.mp4");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().msg, "open " + (dir / "nope/out.mp4") + ": No such file or directory");
  EXPECT_FALSE(fs::exists(dir / "nope"));
}

}  // namespace
}  // namespace plenko

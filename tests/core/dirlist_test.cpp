// Listing a folder: every entry but "." and "..", links reported as links, failures told.
#include "core/dirlist.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>

#include "core/fdio.h"
#include "support/tempdir.h"

namespace plenko {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::writeFile;

class DirList : public ::testing::Test {
 protected:
  void SetUp() override {
    writeFile(dir_ / "file", "x");
    fs::create_directory(dir_ / "folder");
    fs::create_directory_symlink(dir_ / "folder", dir_ / "link-to-folder");
    fs::create_symlink(dir_ / "gone", dir_ / "dangling");
  }
  TempDir dir_;
};

TEST_F(DirList, VisitsEveryEntryButTheDotsWithoutFollowingLinks) {
  std::map<std::string, unsigned char> got;
  auto r = forEachEntry(dir_.path(), [&](const dirEntry& e) { got[std::string(e.name)] = e.type; });
  ASSERT_TRUE(r) << r.error().msg;
  ASSERT_EQ(got.size(), 4u);
  // The file system may leave the type to a look-up; where it tells, links are links.
  for (const auto& [name, type] : got) {
    SCOPED_TRACE(name);
    EXPECT_EQ(isFolderEntry(dir_.path(), dirEntry{name, type}), name == "folder");
    if (type == DT_UNKNOWN) continue;
    EXPECT_EQ(type, name == "file" ? DT_REG : name == "folder" ? DT_DIR : DT_LNK);
  }
  // A look-up when the listing does not tell: the entry itself, not what a link names.
  for (const char* name : {"file", "folder", "link-to-folder", "dangling", "missing"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(isFolderEntry(dir_.path(), dirEntry{name, DT_UNKNOWN}), std::string(name) == "folder");
  }
}

TEST_F(DirList, AnOpenFolderIsListedFromItsStartAndStaysOpen) {
  ownedFd fd{::open(dir_.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  ASSERT_TRUE(fd);
  for (int round = 0; round < 2; ++round) {  // the first listing moved the shared position to the end
    SCOPED_TRACE(round);
    std::map<std::string, unsigned char> got;
    auto r = forEachEntry(fd.get(), "shown", [&](const dirEntry& e) { got[std::string(e.name)] = e.type; });
    ASSERT_TRUE(r) << r.error().msg;
    EXPECT_EQ(got.size(), 4u);
  }
  EXPECT_NE(::fcntl(fd.get(), F_GETFD), -1);
}

TEST_F(DirList, AFolderThatCannotBeListedIsToldAndNothingIsVisited) {
  struct Case {
    std::string path, message;
  } cases[] = {
      {dir_ / "missing", "open " + (dir_ / "missing") + ": No such file or directory"},
      {dir_ / "file", "open " + (dir_ / "file") + ": Not a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    int visits = 0;
    auto r = forEachEntry(c.path, [&](const dirEntry&) { ++visits; });
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().msg, c.message);
    EXPECT_EQ(visits, 0);
  }
  auto bad = forEachEntry(-1, "shown", [](const dirEntry&) {});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().msg, "open shown: Bad file descriptor");
}

}  // namespace
}  // namespace plenko

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <set>

#include "component/install_lock.h"
#include "component/package.h"
#include "core/fdio.h"
#include "core/paths.h"
#include "core/util.h"
#include "support/sevenzip.h"
#include "support/tempdir.h"
#include "unpack_child.h"

namespace plenko {
namespace {

namespace fs = std::filesystem;
using testing::ArchiveEntry;
using testing::make7z;
using testing::slurp;
using testing::TempDir;
using Kind = ArchiveEntry::Kind;

class Extract7z : public ::testing::Test {
 protected:
  // Builds an archive of the entries and unpacks it into <tmp>/out/bin.
  Result<void> unpack(const std::vector<ArchiveEntry>& entries) {
    make7z(archive, tmp / "stage", entries);
    fs::create_directories(dest);
    return extract7z(archive, dest);
  }
  // Starts a case afresh: an empty destination, no archive and nothing staged for one.
  void reset() {
    fs::remove_all(tmp / "out");
    fs::remove_all(tmp / "stage");
    fs::remove(archive);
    fs::create_directories(dest);
  }
  TempDir tmp;
  std::string archive = tmp / "pkg.7z";
  std::string dest = tmp / "out/bin";
};

TEST_F(Extract7z, WritesFoldersAndFilesMakingFoldersOnTheWay) {
  auto r = unpack({{"ffmpeg-7/bin/ffmpeg", "FF"},
                   {"ffmpeg-7/bin/ffprobe", "FP"},
                   {"docs", "", Kind::Folder},
                   {"a/b/c/d/readme.txt", std::string(300000, 'r')},
                   {"top.txt", ""}});
  ASSERT_TRUE(r) << r.error().msg;
  EXPECT_EQ(slurp(dest + "/ffmpeg-7/bin/ffmpeg"), "FF");
  EXPECT_EQ(slurp(dest + "/ffmpeg-7/bin/ffprobe"), "FP");
  EXPECT_TRUE(isDir(dest + "/docs"));
  EXPECT_EQ(slurp(dest + "/a/b/c/d/readme.txt"), std::string(300000, 'r'));
  EXPECT_TRUE(isFile(dest + "/top.txt"));
  // Unpacked programs can be started.
  EXPECT_EQ(::access((dest + "/ffmpeg-7/bin/ffmpeg").c_str(), X_OK), 0);
}

TEST_F(Extract7z, NothingLandsOutsideTheDestination) {
  const std::string abs = tmp / "stage/abs/ffmpeg/bin/ffmpeg";
  auto r = unpack({{"../escape.txt", "climbed"},
                   {"../bin2/sibling.txt", "sibling"},
                   {"../../up2.txt", "two up"},
                   {abs, "absolute"},
                   {"link-out", "/etc/hostname", Kind::Link},
                   {"link-dir", "..", Kind::Link},
                   {"kept.txt", "kept"}});
  ASSERT_TRUE(r) << r.error().msg;

  // ".." names and a sibling whose name merely begins with the destination's are skipped.
  EXPECT_FALSE(fs::exists(tmp / "out/escape.txt"));
  EXPECT_FALSE(fs::exists(tmp / "out/bin2"));
  EXPECT_FALSE(fs::exists(tmp / "up2.txt"));
  // An absolute name loses its one leading "/" and is written below the destination.
  EXPECT_EQ(slurp(joinPath(dest, abs)), "absolute");
  // Link entries are not created at all.
  std::error_code ec;
  EXPECT_FALSE(fs::exists(fs::symlink_status(dest + "/link-out", ec)));
  EXPECT_FALSE(fs::exists(fs::symlink_status(dest + "/link-dir", ec)));
  EXPECT_EQ(slurp(dest + "/kept.txt"), "kept");
  // Only what the archive put inside is there.
  size_t count = 0;
  for (const auto& e : fs::recursive_directory_iterator(tmp / "out")) count += e.is_regular_file();
  EXPECT_EQ(count, 2u);
}

TEST_F(Extract7z, OverwritesEarlierFilesAndLeavesOthers) {
  fs::create_directories(dest + "/pkg");
  testing::writeFile(dest + "/pkg/ffmpeg", "old ffmpeg, longer than the new one");
  testing::writeFile(dest + "/pkg/notes.txt", "mine");
  auto r = unpack({{"pkg/ffmpeg", "new"}});
  ASSERT_TRUE(r) << r.error().msg;
  EXPECT_EQ(slurp(dest + "/pkg/ffmpeg"), "new");
  EXPECT_EQ(slurp(dest + "/pkg/notes.txt"), "mine");
}

TEST_F(Extract7z, ReplacesALinkInsteadOfWritingThroughIt) {
  // A link left in the folder (such as a build's bin/ffmpeg) must not carry the content elsewhere.
  const std::string outside = tmp / "system-ffmpeg";
  testing::writeFile(outside, "system program");
  fs::create_directories(dest);
  fs::create_symlink(outside, dest + "/ffmpeg");
  auto r = unpack({{"ffmpeg", "packaged"}});
  ASSERT_TRUE(r) << r.error().msg;
  EXPECT_EQ(slurp(outside), "system program");
  EXPECT_FALSE(fs::is_symlink(dest + "/ffmpeg"));
  EXPECT_EQ(slurp(dest + "/ffmpeg"), "packaged");
}

TEST_F(Extract7z, RelativeDestination) {
  // "." as destination: entries still count as inside, ".." ones still do not.
  make7z(archive, tmp / "stage", {{"in.txt", "in"}, {"../up.txt", "up"}});
  fs::create_directories(dest);
  auto old = fs::current_path();
  fs::current_path(dest);
  auto r = extract7z(archive, ".");
  fs::current_path(old);
  ASSERT_TRUE(r) << r.error().msg;
  EXPECT_EQ(slurp(dest + "/in.txt"), "in");
  EXPECT_FALSE(fs::exists(tmp / "out/up.txt"));
}

TEST_F(Extract7z, Failures) {
  make7z(archive, tmp / "stage", {{"a.txt", std::string(100000, 'a')}, {"b.txt", std::string(100000, 'b')}});
  std::string whole = slurp(archive);
  struct Case {
    const char* what;
    std::string bytes;
  };
  const std::vector<Case> cases = {
      {"not an archive", "<html>no</html>"},
      {"cut in the middle", whole.substr(0, whole.size() / 2)},
      {"empty", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bad = tmp / "bad.7z";
    testing::writeFile(bad, c.bytes);
    auto r = extract7z(bad, dest);
    ASSERT_FALSE(r);
    EXPECT_FALSE(r.error().msg.empty());
  }
  auto missing = extract7z(tmp / "missing.7z", dest);
  ASSERT_FALSE(missing);
  EXPECT_FALSE(missing.error().msg.empty());

  // A file entry whose target is an existing folder fails the unpacking with the system's text.
  fs::create_directories(dest + "/a.txt");
  auto blocked = extract7z(archive, dest);
  ASSERT_FALSE(blocked);
  EXPECT_NE(blocked.error().msg.find("a.txt"), std::string::npos) << blocked.error().msg;
}

TEST_F(Extract7z, AFileWhereAFolderBelongsFailsTheFolderStep) {
  struct Case {
    const char* what;
    std::string file;  // below the destination, there before
    std::vector<ArchiveEntry> entries;
  };
  const std::vector<Case> cases = {
      {"the file's folder", "sub", {{"sub/x", "X"}}},
      {"a folder further up", "sub", {{"sub/deeper/x", "X"}}},
      {"a folder entry", "sub", {{"sub", "", Kind::Folder}}},
      {"below a folder that is there", "have/sub", {{"have/sub/x", "X"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    reset();
    fs::create_directories(fs::path(dest + "/" + c.file).parent_path());
    testing::writeFile(dest + "/" + c.file, "a file");
    auto r = unpack(c.entries);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().msg, "mkdir " + dest + "/" + c.file + ": " + std::strerror(ENOTDIR));
    EXPECT_EQ(slurp(dest + "/" + c.file), "a file");
  }
}


// Bytes that do not compress, so that an archive holding them is larger than one read.
std::string noise(size_t n) {
  std::mt19937 gen(7);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen());
  return s;
}

TEST_F(Extract7z, LinksToFoldersAreReplacedNotFollowed) {
  const std::string outside = tmp / "outside";
  struct Case {
    const char* what;
    std::string link;  // below the destination, pointing at `outside`
    std::vector<ArchiveEntry> entries;
    std::string written;  // the file the archive puts below the link's name; "" for none
  };
  const std::vector<Case> cases = {
      {"a link in the destination", "dirlink", {{"dirlink/x", "X"}}, "dirlink/x"},
      {"a link further down", "a/deep", {{"a/deep/b/x", "X"}}, "a/deep/b/x"},
      {"a folder entry on the link", "dirlink", {{"dirlink", "", Kind::Folder}}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(tmp / "out");
    fs::remove_all(outside);
    fs::remove_all(tmp / "stage");
    fs::remove(archive);
    fs::create_directories(outside);
    testing::writeFile(outside + "/mine.txt", "mine");
    fs::create_directories(fs::path(dest + "/" + c.link).parent_path());
    fs::create_directory_symlink(outside, dest + "/" + c.link);

    auto r = unpack(c.entries);
    ASSERT_TRUE(r) << r.error().msg;
    EXPECT_EQ(testing::namesIn(outside), std::set<std::string>{"mine.txt"});
    EXPECT_EQ(slurp(outside + "/mine.txt"), "mine");
    EXPECT_FALSE(fs::is_symlink(dest + "/" + c.link));
    EXPECT_TRUE(isDir(dest + "/" + c.link));
    if (!c.written.empty()) {
      EXPECT_EQ(slurp(dest + "/" + c.written), "X");
    }
  }
}

TEST_F(Extract7z, AnEntryNamedLikeTheArchiveLeavesTheArchiveWhole) {
  // The archive lies in the destination, and its first entry has the archive's own name.
  const std::string big = noise(3 * 1024 * 1024);
  const std::string inDest = dest + "/_ffmpeg_download.7z";
  fs::create_directories(dest);
  make7z(inDest, tmp / "stage", {{"_ffmpeg_download.7z", "tiny"}, {"big.bin", big}, {"zz/ffmpeg", "program"}});
  const std::string before = slurp(inDest);
  auto r = extract7z(inDest, dest);
  ASSERT_TRUE(r) << r.error().msg;
  EXPECT_TRUE(slurp(inDest) == before);
  EXPECT_TRUE(slurp(dest + "/big.bin") == big);
  EXPECT_EQ(slurp(dest + "/zz/ffmpeg"), "program");
}

// A start waiting for this unpack holds bin/'s lock file open: replaced, it would let a third start
// lock a new file of that name and unpack alongside.
TEST_F(Extract7z, AnEntryNamedLikeTheLockFileLeavesItAsItIs) {
  fs::create_directories(dest);
  const std::string lockFile = dest + "/" + std::string(kInstallLockName);
  testing::writeFile(lockFile, "");
  struct stat held {};
  ASSERT_EQ(::stat(lockFile.c_str(), &held), 0);
  auto r = unpack({{std::string(kInstallLockName), "packed"}, {"docs/" + std::string(kInstallLockName), "deeper"}});
  ASSERT_TRUE(r) << r.error().msg;
  struct stat after {};
  ASSERT_EQ(::stat(lockFile.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, held.st_ino);
  EXPECT_EQ(slurp(lockFile), "");
  EXPECT_EQ(slurp(dest + "/docs/" + std::string(kInstallLockName)), "deeper");
}

TEST_F(Extract7z, UnpackedBytesOverTheLimitAreTakenBack) {
  // Three files of 1000 bytes; "sub" is there before, "sub/deeper" comes from the archive.
  make7z(archive, tmp / "stage",
         {{"first.txt", std::string(1000, 'a')}, {"sub/deeper/second.txt", std::string(1000, 'b')},
          {"third.txt", std::string(1000, 'c')}});
  struct Case {
    int64_t limit;
    bool refused;
  };
  for (const Case c : {Case{3000, false}, Case{2999, true}, Case{1500, true}, Case{0, true}}) {
    SCOPED_TRACE(c.limit);
    fs::remove_all(tmp / "out");
    fs::create_directories(dest + "/sub");
    testing::writeFile(dest + "/keep.txt", "mine");
    auto r = extract7z(archive, dest, c.limit);
    if (!c.refused) {
      ASSERT_TRUE(r) << r.error().msg;
      EXPECT_EQ(slurp(dest + "/third.txt"), std::string(1000, 'c'));
      EXPECT_EQ(slurp(dest + "/sub/deeper/second.txt"), std::string(1000, 'b'));
      continue;
    }
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, ErrorKind::TooLarge);
    EXPECT_NE(r.error().msg.find(std::to_string(c.limit)), std::string::npos) << r.error().msg;
    // What was there before stays; everything the archive wrote or made is gone.
    EXPECT_EQ(testing::namesIn(dest), (std::set<std::string>{"keep.txt", "sub"}));
    EXPECT_TRUE(testing::namesIn(dest + "/sub").empty());
    EXPECT_EQ(slurp(dest + "/keep.txt"), "mine");
  }
}


// The tree below dir, one line per entry: its kind and content, or a link's target.
std::map<std::string, std::string> treeOf(const std::string& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    const std::string rel = fs::relative(e.path(), dir).string();
    const auto st = e.symlink_status();
    if (fs::is_symlink(st)) {
      out[rel] = "link " + fs::read_symlink(e.path()).string();
    } else if (fs::is_directory(st)) {
      out[rel] = "folder";
    } else if (fs::is_regular_file(st)) {
      // Long contents by their size and hash, so that a difference stays readable.
      std::string content = slurp(e.path().string());
      if (content.size() > 64) content = std::to_string(content.size()) + " bytes #" + std::to_string(std::hash<std::string>{}(content));
      out[rel] = "file " + std::to_string(fs::hard_link_count(e.path())) + " " + content;
    } else {
      out[rel] = "other";
    }
  }
  return out;
}

TEST_F(Extract7z, AFailedUnpackLeavesTheDestinationAsItWas) {
  using testing::PastTheSize;
  // The whole ffprobe comes first, then an ffmpeg that fails part-way.
  const std::string program = noise(2 << 20);
  make7z(archive, tmp / "stage", {{"ffprobe", "new ffprobe"}, {"new/readme", "r"}, {"ffmpeg", program}});
  std::string damaged = slurp(archive);
  damaged.replace(damaged.size() / 2, 64, std::string(64, '\x55'));
  const std::string corrupt = tmp / "corrupt.7z";
  testing::writeFile(corrupt, damaged);

  enum class How { Corrupt, WriteFails, Killed };
  for (How how : {How::Corrupt, How::WriteFails, How::Killed}) {
    SCOPED_TRACE(static_cast<int>(how));
    fs::remove_all(tmp / "out");
    fs::create_directories(dest + "/docs");
    testing::writeFile(dest + "/ffmpeg", "old ffmpeg");
    testing::writeFile(dest + "/docs/notes", "mine");
    fs::create_symlink("docs", dest + "/link");
    const auto before = treeOf(dest);

    switch (how) {
      case How::Corrupt: {
        auto r = extract7z(corrupt, dest);
        ASSERT_FALSE(r);
        EXPECT_FALSE(r.error().msg.empty());
        break;
      }
      case How::WriteFails: {
        const int status = testing::unpackInChild(archive, dest, 1 << 20, PastTheSize::WriteFails);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
        break;
      }
      case How::Killed: {
        const int status = testing::unpackInChild(archive, dest, 1 << 20, PastTheSize::Killed);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
        // Killed, it leaves only its staging folder; the next unpacking removes it first.
        auto after = treeOf(dest);
        std::erase_if(after, [](const auto& e) { return e.first.starts_with(kUnpackStagingName); });
        EXPECT_EQ(after, before);
        auto again = extract7z(archive, dest);
        ASSERT_TRUE(again) << again.error().msg;
        EXPECT_TRUE(slurp(dest + "/ffmpeg") == program);
        EXPECT_EQ(slurp(dest + "/ffprobe"), "new ffprobe");
        EXPECT_FALSE(fs::exists(dest + "/" + std::string(kUnpackStagingName)));
        continue;
      }
    }
    EXPECT_EQ(treeOf(dest), before);
  }
}

TEST_F(Extract7z, HardLinksAndFifosAreReplacedNotWrittenThrough) {
  const std::string outside = tmp / "outside";
  testing::writeFile(outside, "outside");
  fs::create_directories(dest);
  fs::create_hard_link(outside, dest + "/ffmpeg");
  ASSERT_EQ(::mkfifo((dest + "/ffprobe").c_str(), 0644), 0);
  // A reader, so that a writer opening the FIFO does not wait for ever.
  ownedFd reader{::open((dest + "/ffprobe").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
  ASSERT_TRUE(reader);
  auto r = unpack({{"ffmpeg", "new ffmpeg"}, {"ffprobe", "new ffprobe"}});
  ASSERT_TRUE(r) << r.error().msg;
  EXPECT_EQ(slurp(outside), "outside");
  EXPECT_EQ(treeOf(dest), (std::map<std::string, std::string>{{"ffmpeg", "file 1 new ffmpeg"},
                                                              {"ffprobe", "file 1 new ffprobe"}}));
}

TEST_F(Extract7z, SkippedEntriesCountTowardTheLimit) {
  // 2 MiB under a name that is skipped, against a limit of 1 MiB.
  const std::string big(2 << 20, 'z');
  const std::string inDest = dest + "/" + std::string(kPackageFileName);
  struct Case {
    const char* what;
    std::string name;
    std::string archive;
  };
  const std::vector<Case> cases = {
      {"a name outside the destination", "../big", archive},
      {"the archive's own name", std::string(kPackageFileName), inDest},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    reset();
    make7z(c.archive, tmp / "stage", {{"first", "1"}, {c.name, big}, {"after", "2"}});
    const auto before = treeOf(dest);
    auto r = extract7z(c.archive, dest, 1 << 20);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, ErrorKind::TooLarge);
    EXPECT_EQ(treeOf(dest), before);
  }
}


TEST_F(Extract7z, AManyEntryPackageUnpacksWhole) {
  // Entries at the top and in folders of several depths, each file's content its own name.
  std::vector<ArchiveEntry> entries;
  std::map<std::string, std::string> want;
  for (int i = 0; i < 4000; ++i) {
    std::string name = "f" + std::to_string(i);
    if (i % 4 == 1) name = "a" + std::to_string(i % 10) + "/" + name;
    if (i % 4 == 2) name = "b/c" + std::to_string(i % 7) + "/d/" + name;
    entries.push_back({name, name});
    want[name] = "file 1 " + name;
  }
  fs::create_directories(dest + "/b");
  testing::writeFile(dest + "/b/kept", "mine");  // a folder that is there is merged into
  want["b/kept"] = "file 1 mine";
  auto r = unpack(entries);
  ASSERT_TRUE(r) << r.error().msg;
  auto got = treeOf(dest);
  std::erase_if(got, [](const auto& e) { return e.second == "folder"; });
  EXPECT_EQ(got, want);
}

TEST_F(Extract7z, ALinkEntryLongerThanAPathIsRefused) {
  struct Case {
    const char* what;
    size_t length;  // of the link's target
    bool afterAFile;  // in the same block, so the link's bytes may already be read in with the file's
    bool refused;
  };
  const std::vector<Case> cases = {
      {"as long as a path can be", PATH_MAX, false, false},
      {"one byte longer", PATH_MAX + 1, false, true},
      {"64 MiB", 64 << 20, false, true},
      {"as long as a path can be, after a file", PATH_MAX, true, false},
      {"one byte longer, after a file", PATH_MAX + 1, true, true},
      {"1 MB, after a file", 1000000, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    reset();
    testing::writeFile(dest + "/kept", "mine");
    std::vector<testing::ArchiveEntry> entries = {{"a", "", Kind::Folder}};
    if (c.afterAFile) entries.push_back({"a/aa", "ten bytes!"});
    entries.push_back({"a/link", std::string(c.length, 'l')});
    testing::make7zWithLink(archive, tmp / "stage", entries);
    auto r = extract7z(archive, dest);
    if (!c.refused) {
      // Links are skipped, as ever.
      ASSERT_TRUE(r) << r.error().msg;
      EXPECT_TRUE(isDir(dest + "/a"));
      EXPECT_EQ(testing::namesIn(dest + "/a"), c.afterAFile ? std::set<std::string>{"aa"} : std::set<std::string>{});
      continue;
    }
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, ErrorKind::TooLarge);
    EXPECT_NE(r.error().msg.find("a/link"), std::string::npos) << r.error().msg;
    EXPECT_EQ(testing::namesIn(dest), std::set<std::string>{"kept"});
  }
}

}  // namespace
}  // namespace plenko

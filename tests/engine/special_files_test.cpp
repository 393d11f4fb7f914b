// Paths that name a pipe, a socket or a device where the engine expects a file: a song, an end
// picture, an entry of the end-picture folder, the PDF. Each is passed over, or fails, as a
// missing file does, and at once. Opening a pipe without a writer blocks for ever and reading a
// device may never end, so every call runs in a child process with a time limit.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/endimage.h"
#include "engine/imagedecode.h"
#include "engine/job.h"
#include "engine/mediafiles.h"
#include "engine/music.h"
#include "engine/pdf.h"
#include "harness.h"
#include "support/child.h"
#include "support/media.h"
#include "support/picturemaker.h"
#include "support/specialfile.h"
#include "support/tempdir.h"

namespace plenko {
namespace {

namespace fs = std::filesystem;
using testing::Recorder;
using testing::TempDir;

// What a child answers: its outcome, then every job line it was sent.
std::string withLines(const std::string& outcome, const std::vector<std::string>& lines) {
  std::string all = outcome;
  for (const auto& l : lines) all += " | " + l;
  return all;
}

struct SpecialFiles : ::testing::Test {
  TempDir dir;
  // In `folder`: a pipe "b.<ext>", a socket "c.<ext>" and a link "d.<ext>" to a device.
  void addSpecials(const std::string& folder, const std::string& ext) {
    fs::create_directories(folder);
    testing::makeFifo(folder + "/b." + ext);
    testing::makeSocket(folder + "/c." + ext);
    fs::create_symlink("/dev/null", folder + "/d." + ext);
  }
};

TEST_F(SpecialFiles, FolderListingsTakeOnlyRegularFilesFollowingLinks) {
  addSpecials(dir / "m", "mp3");
  testing::writeFile(dir / "m/a.mp3", "x");
  fs::create_symlink(dir / "m/a.mp3", dir / "m/e.mp3");
  fs::create_symlink(dir / "m/gone.mp3", dir / "m/f.mp3");
  fs::create_directory(dir / "sub");
  fs::create_symlink(dir / "sub", dir / "m/g.mp3");
  EXPECT_EQ(listFiles(dir / "m", musicExts), (std::vector<std::string>{dir / "m/a.mp3", dir / "m/e.mp3"}));
}

// The song list is cycled until the target is reached, so every listed song is measured.
TEST_F(SpecialFiles, SongsThatAreNotFilesAreNotListed) {
  addSpecials(dir / "music", "mp3");
  testing::makeTone(dir / "music/a.mp3", 1);
  fs::create_directory(dir / "tmp");
  auto said = testing::runInChild([&] {
    Recorder rec;
    const std::string track = buildMusic(dir / "music", 2.5, dir / "tmp", rec.ctx());
    std::vector<std::string> found;
    for (const auto& l : rec.lines) {
      if (l.starts_with("[音乐] 找到")) found.push_back(l);
    }
    return withLines(track.empty() ? "no track" : "track", found);
  });
  ASSERT_TRUE(said) << "the music step did not end";
  EXPECT_EQ(*said, "track | [音乐] 找到 1 首音乐（随机顺序）");
}

TEST_F(SpecialFiles, EndPicturesThatAreNotFilesAreNotLoaded) {
  addSpecials(dir / "only", "png");
  addSpecials(dir / "mixed", "png");
  testing::writePNG(dir / "mixed/a.png", testing::rgbaPixels(2, 2));
  struct Case {
    std::string path, said;
  } cases[] = {
      {dir / "only/b.png", "none"},
      {dir / "only/c.png", "none"},
      {dir / "only/d.png", "none"},
      {dir / "only", "none"},
      {dir / "mixed", "picture | [结尾图片] 文件夹随机选择: " + (dir / "mixed/a.png")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto said = testing::runInChild([&] {
      Recorder rec;
      const bool loaded = loadEndImage(true, c.path, rec.ctx()).has_value();
      return withLines(loaded ? "picture" : "none", rec.lines);
    });
    ASSERT_TRUE(said) << "loading the end picture did not end";
    EXPECT_EQ(*said, c.said);
  }
}

// The decoder itself, should a file turn into something else after it was listed.
TEST_F(SpecialFiles, APictureThatIsNotAFileDecodesToNothing) {
  addSpecials(dir / "p", "png");
  for (const char* name : {"b.png", "c.png", "d.png"}) {
    SCOPED_TRACE(name);
    auto said = testing::runInChild([&] { return std::string(decodeImage(dir / (std::string("p/") + name)) ? "picture" : "none"); });
    ASSERT_TRUE(said) << "decoding did not end";
    EXPECT_EQ(*said, "none");
  }
}

TEST_F(SpecialFiles, APDFThatIsNotAFileIsMissing) {
  addSpecials(dir.path(), "pdf");
  fs::create_symlink("/dev/zero", dir / "zero.pdf");
  for (const std::string& path :
       {dir / "b.pdf", dir / "c.pdf", dir / "d.pdf", dir / "zero.pdf", std::string("/dev/zero")}) {
    SCOPED_TRACE(path);
    auto counted = testing::runInChild([&] {
      auto n = pdfPageCountInner(path);
      return n ? std::to_string(*n) : n.error().msg;
    });
    ASSERT_TRUE(counted) << "counting the pages did not end";
    EXPECT_EQ(*counted, "无法读取 PDF 文件: 文件不存在");

    auto job = testing::runInChild([&] {
      TempDir root;
      GenParams p;
      p.PDFPath = path;
      p.OutputPath = dir / "video.mp4";
      p.DPI = 20;
      Recorder rec;
      auto r = runJobIn(root.path(), p, rec.ctx(), generateInner);
      return withLines(r ? "done" : r.error().msg, rec.lines);
    });
    ASSERT_TRUE(job) << "the job did not end";
    EXPECT_EQ(*job, "PDF 文件不存在: " + path);
  }
}

}  // namespace
}  // namespace plenko

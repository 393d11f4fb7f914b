// A whole job whose music folder mixes codecs, sample rates and channel counts, through the real
// ffmpeg and ffprobe: the finished video carries sound from its first frame to its last.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/job.h"
#include "engine/tools.h"
#include "harness.h"
#include "support/media.h"
#include "support/pdfmaker.h"
#include "support/tempdir.h"

namespace plenko {
namespace {

namespace fs = std::filesystem;
using testing::Recorder;
using testing::TempDir;
using testing::writeFile;

TEST(JobMusic, MixedFolderSoundsForTheWholeVideo) {
  TempDir root, work;
  testing::writePDF(work / "doc.pdf", testing::samePages(3));
  fs::create_directory(work / "music");
  // Four songs of 1.8 s: the 6 s video needs all of them, in whatever order the shuffle gives.
  const std::pair<const char*, std::vector<std::string>> songs[] = {
      {"a.mp3", {"-c:a", "libmp3lame"}},
      {"b.ogg", {"-ar", "48000", "-ac", "2", "-c:a", "libvorbis"}},
      {"c.wav", {"-ar", "11025", "-ac", "1", "-c:a", "pcm_u8"}},
      {"d.flac", {"-ar", "48000", "-ac", "2", "-c:a", "flac"}},
  };
  for (const auto& [name, encode] : songs) testing::makeTone(work / "music/" + name, 1.8, encode);

  GenParams p;
  p.PDFPath = work / "doc.pdf";
  p.OutputPath = work / "video.mp4";
  p.DPI = 20;
  p.FPS = 10;
  p.StaySeconds = 2;
  p.MusicDir = work / "music";
  Recorder rec;
  ASSERT_TRUE(runJobIn(root.path(), p, rec.ctx(), generateInner)) << rec.lines.back();

  const auto video = testing::probeStream(p.OutputPath, "v");
  const auto audio = testing::probeStream(p.OutputPath, "a");
  ASSERT_NEAR(video.seconds, 6.0, 0.01);
  ASSERT_GT(audio.sampleRate, 0) << "the video has no sound";
  // One AAC frame is 1024 samples.
  EXPECT_NEAR(audio.seconds, video.seconds, 1024.0 / audio.sampleRate);
}

// Whatever music the folder gives, the finished video keeps every frame of the base video: a
// track that comes up short ends in silence, and the file lasts as long as its video.
TEST(JobMusic, VideoKeepsEveryFrameWhateverTheTrack) {
  // The real ffprobe, asked once per song: the visits of the selection then cost nothing.
  auto measuredOnce = [] {
    return [lengths = std::map<std::string, double>()](const std::string& song) mutable {
      auto [it, added] = lengths.try_emplace(song);
      if (added) it->second = probeDuration("/usr/bin/ffprobe", song);
      return it->second;
    };
  };
  struct Case {
    const char* what;
    std::function<void(const std::string& music)> fill;
    DurationProbe probe;  // none: every visit runs ffprobe
    bool trackIsShort;
  } cases[] = {
      {"a short song beside a broken one",
       [](const std::string& music) {
         testing::makeTone(music + "/a.flac", 1.2);
         writeFile(music + "/.mp3", "no song");
       },
       nullptr, false},
      // 5,000 visits of a 2 ms song make 10 s, short of the 12 s video.
      {"a track the visits' cap leaves short",
       [](const std::string& music) { testing::makeTone(music + "/blip.wav", 0.002); }, measuredOnce(), true},
      // The MP3's header counts the frames of 14 s; the bytes left hold about one and a half.
      {"a cut-off MP3 whose header claims more",
       [](const std::string& music) {
         testing::makeTone(music + "/cut.mp3", 14, {"-c:a", "libmp3lame"});
         fs::resize_file(music + "/cut.mp3", 12000);
         ASSERT_GT(probeDuration("/usr/bin/ffprobe", music + "/cut.mp3"), 12.0);
       },
       nullptr, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir root, work;
    testing::writePDF(work / "doc.pdf", testing::samePages(2));
    fs::create_directory(work / "music");
    c.fill(work / "music");
    if (::testing::Test::HasFatalFailure()) return;

    GenParams p;
    p.PDFPath = work / "doc.pdf";
    p.OutputPath = work / "video.mp4";
    p.DPI = 20;
    p.FPS = 10;
    p.StaySeconds = 6;
    p.MusicDir = work / "music";
    Recorder rec;
    auto r = runJobIn(root.path(), p, rec.ctx(), c.probe ? generateInnerMeasuring(c.probe) : generateInner);
    ASSERT_TRUE(r) << r.error().msg;
    ASSERT_TRUE(rec.lines.back().starts_with("视频生成完成: ")) << rec.lines.back();

    EXPECT_EQ(testing::probeVideo(p.OutputPath).frames, 120);
    const auto video = testing::probeStream(p.OutputPath, "v");
    const auto audio = testing::probeStream(p.OutputPath, "a");
    EXPECT_NEAR(video.seconds, 12.0, 0.01);
    ASSERT_GT(audio.sampleRate, 0) << "the video has no sound";
    // One AAC frame is 1024 samples; the file never outlasts its video by more.
    const double aacFrame = 1024.0 / audio.sampleRate;
    EXPECT_NEAR(testing::mediaDuration(p.OutputPath), video.seconds, aacFrame);
    if (c.trackIsShort) {
      EXPECT_LT(audio.seconds, video.seconds - 1) << "the case no longer makes a short track";
    } else {
      EXPECT_NEAR(audio.seconds, video.seconds, aacFrame);
    }
  }
}

}  // namespace
}  // namespace plenko

// A whole job whose music folder mixes codecs, sample rates and channel counts, through the real
// ffmpeg and ffprobe: the finished video carries sound from its first frame to its last.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/job.h"
#include "harness.h"
#include "support/media.h"
#include "support/pdfmaker.h"
#include "support/tempdir.h"

namespace plenko {
namespace {

namespace fs = std::filesystem;
using testing::Recorder;
using testing::TempDir;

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

}  // namespace
}  // namespace plenko

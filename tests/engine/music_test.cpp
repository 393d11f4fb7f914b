// The music track, the frame-rate check and the final file, against the real ffmpeg and ffprobe
// and, where a failure or a measurement must be forced, small stand-in scripts.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/finalfile.h"
#include "engine/framerate.h"
#include "engine/music.h"
#include "harness.h"
#include "support/media.h"
#include "support/tempdir.h"

namespace plenko {
namespace {

namespace fs = std::filesystem;
using testing::Recorder;
using testing::namesIn;
using testing::TempDir;
using testing::slurp;
using testing::writeFile;
using testing::writeScript;

long countPrefix(const std::vector<std::string>& lines, const std::string& prefix) {
  return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(prefix); });
}

// A stand-in ffprobe that answers the frame-rate probe with `rate` (or fails when it is empty)
// and hands every other probe to the real one.
std::string fpsProbe(const TempDir& dir, const std::string& rate) {
  std::string answer = rate.empty() ? "exit 1" : "echo '" + rate + "'; exit 0";
  return writeScript(dir / "fake_ffprobe",
                     "case \"$*\" in *avg_frame_rate*) " + answer + ";; esac\nexec /usr/bin/ffprobe \"$@\"\n");
}

TEST(ConcatLine, QuotesTheSongPath) {
  struct Case {
    std::string path, line;
  } cases[] = {
      {"/m/song.mp3", "file '/m/song.mp3'"},
      {"/m/it's.mp3", "file '/m/it'\\''s.mp3'"},
      {"/m/''.mp3", "file '/m/'\\'''\\''.mp3'"},
      // On this system a backslash is part of a file name, not a separator.
      {"/m/a\\b.mp3", "file '/m/a\\b.mp3'"},
      {"rel/x.mp3", "file '" + fs::current_path().string() + "/rel/x.mp3'"},
  };
  for (const auto& c : cases) EXPECT_EQ(concatLine(c.path), c.line) << c.path;
}

TEST(BuildMusic, OneSongCycledUntilTheTargetAndTrimmed) {
  TempDir music, tmp, tools;
  testing::makeTone(music / "song.mp3", 10);
  // Records each ffmpeg command line, one per line, and runs the real ffmpeg.
  std::string ffmpeg = writeScript(tools / "recording_ffmpeg",
                                   "echo \"$*\" >> '" + (tools / "calls") + "'\nexec /usr/bin/ffmpeg \"$@\"\n");
  Recorder rec;
  std::string track = buildMusic(music.path(), 25, tmp.path(), rec.ctx(ffmpeg));
  ASSERT_EQ(track, tmp / "trimmed_music.mp3");

  std::string line = "file '" + (music / "song.mp3") + "'";
  EXPECT_EQ(slurp(tmp / "music_list.txt"), line + "\n" + line + "\n" + line);
  EXPECT_NE(slurp(tools / "calls").find(" -t 25.000 "), std::string::npos) << slurp(tools / "calls");
  // An MP3 carries a frame or two of padding beyond the cut.
  EXPECT_NEAR(testing::mediaDuration(track), 25.0, 0.1);

  std::vector<std::string> want = {
      "[音乐] 找到 1 首音乐（随机顺序）",
      "  选取: song.mp3 (+10.0s, 累计10.0s)",
      "  选取: song.mp3 (+10.0s, 累计20.1s)",
      "  选取: song.mp3 (+10.0s, 累计30.1s)",
      "[音乐] 拼接音频（目标时长 25.0s）",
      "[FFmpeg] 拼接音乐",
      "  [完成]",
      "[音乐] 裁剪到 25.0s",
      "[FFmpeg] 裁剪音乐",
      "  [完成]",
  };
  // The encoder pads an MP3 a little, so the running total is compared loosely.
  ASSERT_EQ(rec.lines.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    if (want[i].starts_with("  选取")) {
      EXPECT_TRUE(rec.lines[i].starts_with("  选取: song.mp3 (+10.0s, 累计")) << rec.lines[i];
    } else {
      EXPECT_EQ(rec.lines[i], want[i]);
    }
  }
}

TEST(BuildMusic, UnreadableSongLeavesTheReadableOnesToFillTheTarget) {
  TempDir music, tmp;
  testing::makeTone(music / "short.wav", 1);
  writeFile(music / "broken.mp3", "not audio");
  Recorder rec;
  std::string track = buildMusic(music.path(), 7, tmp.path(), rec.ctx());
  ASSERT_EQ(track, tmp / "trimmed_music.mp3");
  // Visits alternate, and the broken song never ends the selection: the short one is chosen until
  // the target is reached.
  EXPECT_EQ(countPrefix(rec.lines, "  选取: short.wav (+1.0s"), 7);
  EXPECT_EQ(countPrefix(rec.lines, "  选取"), 7);
  EXPECT_NEAR(testing::mediaDuration(track), 7, 0.1);
}

// Visits that measure nothing end the selection only when they make a whole pass over the list,
// whatever was chosen before them.
TEST(BuildMusic, SelectionEndsWhenAWholePassMeasuresNothing) {
  TempDir tools;
  std::string failing = writeScript(tools / "failing_ffmpeg", "exit 1\n");
  struct Case {
    const char* what;
    std::function<double(long visit)> length;  // visits counted from 1
    long visits, picks;
  } cases[] = {
      {"songs that stop measuring end it a pass later", [](long v) { return v <= 4 ? 1.0 : 0.0; }, 7, 4},
      {"two failures in three visits do not", [](long v) { return v % 3 == 0 ? 1.0 : 0.0; }, 30, 10},
      {"a pass may begin at any song", [](long v) { return v % 3 == 0 || v > 6 ? 0.0 : 1.0; }, 8, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir music, tmp;
    for (const char* f : {"a.mp3", "b.mp3", "c.mp3"}) writeFile(music / f, "x");
    long visits = 0;
    Recorder rec;
    EXPECT_EQ(buildMusic(music.path(), 10, tmp.path(), rec.ctx(failing),
                         [&](const std::string&) { return c.length(++visits); }),
              "");
    EXPECT_EQ(visits, c.visits);
    EXPECT_EQ(countPrefix(rec.lines, "  选取"), c.picks);
  }
}

// Every order of the songs can come up: with two songs each one leads some of the time.
TEST(BuildMusic, ShuffleCanLeaveEverySongFirst) {
  TempDir music, tmp, tools;
  for (const char* f : {"a.mp3", "b.mp3"}) writeFile(music / f, "x");
  std::string fiveSeconds = writeScript(tools / "five_ffprobe", "echo 5\n");
  std::string failing = writeScript(tools / "failing_ffmpeg", "exit 1\n");
  std::set<std::string> leaders;
  for (int run = 0; run < 40 && leaders.size() < 2; ++run) {
    Recorder rec;
    EXPECT_EQ(buildMusic(music.path(), 5, tmp.path(), rec.ctx(failing, fiveSeconds)), "");
    ASSERT_GE(rec.lines.size(), 2u);
    leaders.insert(rec.lines[1]);  // the one song a five-second target takes
  }
  EXPECT_EQ(leaders, (std::set<std::string>{"  选取: a.mp3 (+5.0s, 累计5.0s)", "  选取: b.mp3 (+5.0s, 累计5.0s)"}));
}

TEST(BuildMusic, NoMusicForAnyReasonIsEmptyText) {
  TempDir music, tmp, tools;
  // Three files no probe can measure: each visit lands in the probe's log.
  std::string counting = writeScript(tools / "counting_ffprobe", "echo v >> '" + (tools / "visits") + "'\nexit 1\n");
  for (const char* f : {"a.mp3", "b.flac", "c.M4A"}) writeFile(music / f, "x");
  {
    Recorder rec;
    EXPECT_EQ(buildMusic(music.path(), 30, tmp.path(), rec.ctx("/usr/bin/ffmpeg", counting)), "");
    EXPECT_EQ(rec.lines, std::vector<std::string>{"[音乐] 找到 3 首音乐（随机顺序）"});
    // One pass over the list that measures nothing ends the selection.
    EXPECT_EQ(slurp(tools / "visits"), "v\nv\nv\n");
    EXPECT_FALSE(fs::exists(tmp / "music_list.txt"));
  }
  TempDir others;
  writeFile(others / "notes.txt", "x");
  testing::makeClip(others / "clip.mp4", 1, 10);
  fs::create_directory(others / "sub.mp3");
  struct Case {
    const char* what;
    std::string dir;
    std::vector<std::string> lines;
  } cases[] = {
      {"only other extensions", others.path(), {"[音乐] 未找到音乐文件"}},
      {"missing folder", music / "nope", {}},
      {"a file, not a folder", music / "a.mp3", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Recorder rec;
    EXPECT_EQ(buildMusic(c.dir, 30, tmp.path(), rec.ctx()), "");
    EXPECT_EQ(rec.lines, c.lines);
  }
}

TEST(BuildMusic, FailedJoinOrTrimGivesNoMusic) {
  TempDir music, tmp, tools;
  testing::makeTone(music / "s.mp3", 1);
  // Fails the trim only: the join runs for real.
  std::string trimFails = writeScript(tools / "ffmpeg_no_trim",
                                      "case \"$*\" in *-t*) echo 'cannot trim' >&2; exit 3;; esac\n"
                                      "exec /usr/bin/ffmpeg \"$@\"\n");
  struct Case {
    const char* what;
    std::string ffmpeg;
    std::string lastLine;
  } cases[] = {
      {"ffmpeg missing", tools / "none", "[FFmpeg] 拼接音乐"},
      {"trim fails", trimFails, "  [stderr] cannot trim"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Recorder rec;
    EXPECT_EQ(buildMusic(music.path(), 0.5, tmp.path(), rec.ctx(c.ffmpeg)), "");
    ASSERT_FALSE(rec.lines.empty());
    EXPECT_EQ(rec.lines.back(), c.lastLine);
  }
}

TEST(BuildMusic, SongPathWithAnApostropheIsJoined) {
  TempDir base, tmp;
  std::string dir = base / "it's music";
  fs::create_directory(dir);
  testing::makeTone(dir + "/o'clock.mp3", 1);
  Recorder rec;
  std::string track = buildMusic(dir, 1.5, tmp.path(), rec.ctx());
  ASSERT_EQ(track, tmp / "trimmed_music.mp3");
  EXPECT_NEAR(testing::mediaDuration(track), 1.5, 0.05);
}

TEST(BuildMusic, SongNameWithALineBreakIsPassedOverAndTheOthersPlay) {
  TempDir dir, tmp;
  testing::makeTone(dir / "good.mp3", 1);
  testing::makeTone(dir / "two\nlines.mp3", 1);
  Recorder rec;
  std::string track = buildMusic(dir.path(), 2.5, tmp.path(), rec.ctx());
  ASSERT_EQ(track, tmp / "trimmed_music.mp3");
  EXPECT_NEAR(testing::mediaDuration(track), 2.5, 0.05);
  EXPECT_EQ(slurp(tmp / "music_list.txt").find("two"), std::string::npos);
}

// The selection makes at most 5,000 visits, whichever of its limits comes first. The probe is a
// stand-in, so the visits cost nothing; the one readable song is real, so the long list is joined.
TEST(BuildMusic, SelectionEndsAfterFiveThousandVisits) {
  TempDir blipDir;
  testing::makeTone(blipDir / "blip.wav", 0.02);
  struct Case {
    const char* what;
    int unreadable;  // files the probe cannot measure; none means the one real song
    double length;   // what the probe answers for every visit
    double target;
    long visits, picks;
  } cases[] = {
      {"target reached on the 4,998th visit", 0, 0.5, 2499, 4998, 4998},
      {"the cap ends it short of the target", 0, 0.5, 1e6, 5000, 5000},
      {"an unreadable folder ends it after one pass", 1249, 0, 30, 1249, 0},
      {"unless the cap comes first", 5001, 0, 30, 5000, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir music, tmp;
    if (c.unreadable == 0) fs::copy_file(blipDir / "blip.wav", music / "blip.wav");
    for (int i = 0; i < c.unreadable; ++i) writeFile(music / ("u" + std::to_string(i) + ".mp3"), "");
    long visits = 0;
    auto probe = [&](const std::string&) {
      ++visits;
      return c.length;
    };
    Recorder rec;
    std::string track = buildMusic(music.path(), c.target, tmp.path(), rec.ctx(), probe);
    EXPECT_EQ(visits, c.visits);
    EXPECT_EQ(countPrefix(rec.lines, "  选取: blip.wav (+0.5s"), c.picks);
    if (c.picks == 0) {
      EXPECT_EQ(track, "");
      EXPECT_FALSE(fs::exists(tmp / "music_list.txt"));
      continue;
    }
    ASSERT_EQ(track, tmp / "trimmed_music.mp3") << rec.lines.back();
    const std::string list = slurp(tmp / "music_list.txt");
    EXPECT_EQ(std::count(list.begin(), list.end(), '\n') + 1, c.picks);
    // Every choice of the 20 ms song is in the track.
    EXPECT_NEAR(testing::mediaDuration(track), 0.02 * static_cast<double>(c.picks), 0.1);
  }
}

// The songs of a folder rarely share one codec, sample rate or channel count.
TEST(BuildMusic, SongsOfMixedFormsAreJoinedWhole) {
  const std::vector<std::string> mp3 = {"-c:a", "libmp3lame"};
  const std::vector<std::string> ogg = {"-ar", "48000", "-ac", "2", "-c:a", "libvorbis"};
  const std::vector<std::string> flac = {"-ar", "48000", "-ac", "2", "-c:a", "flac"};
  const std::vector<std::string> wavU8 = {"-ar", "11025", "-ac", "1", "-c:a", "pcm_u8"};
  struct Song {
    const char* name;
    std::vector<std::string> encode;
  };
  struct Case {
    const char* what;
    std::vector<Song> songs;
  } cases[] = {
      {"ogg and mp3", {{"a.ogg", ogg}, {"b.mp3", mp3}}},
      {"flac and wav", {{"a.flac", flac}, {"b.wav", wavU8}}},
      {"mp3, ogg, 8-bit mono 11 kHz wav and flac",
       {{"a.mp3", mp3}, {"b.ogg", ogg}, {"c.wav", wavU8}, {"d.flac", flac}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir music, tmp;
    for (const auto& song : c.songs) testing::makeTone(music / song.name, 1, song.encode);
    // Every song is needed whatever the shuffle: the last one chosen brings the total past the target.
    const double target = static_cast<double>(c.songs.size()) - 0.5;
    Recorder rec;
    std::string track = buildMusic(music.path(), target, tmp.path(), rec.ctx());
    ASSERT_EQ(track, tmp / "trimmed_music.mp3") << rec.lines.back();
    EXPECT_EQ(countPrefix(rec.lines, "  选取"), static_cast<long>(c.songs.size()));
    // A song lost or played at the wrong rate would leave the track short of the target.
    EXPECT_NEAR(testing::mediaDuration(track), target, 0.05);
    EXPECT_EQ(namesIn(tmp.path()), (std::set<std::string>{"music_list.txt", "music_parts.txt", "full_music.mp3",
                                                           "trimmed_music.mp3"}));
  }
}

// The ffmpeg runs of one buildMusic, one command line a line, through a script that records each
// and runs the real ffmpeg.
struct recordedRuns {
  TempDir dir;
  std::string ffmpeg =
      writeScript(dir / "recording_ffmpeg", "echo \"$*\" >> '" + (dir / "calls") + "'\nexec /usr/bin/ffmpeg \"$@\"\n");
  std::vector<std::string> calls() const {
    std::vector<std::string> lines;
    std::istringstream in(slurp(dir / "calls"));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
};

long countOf(const std::string& text, const std::string& piece) {
  long n = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + piece.size())) ++n;
  return n;
}

// MP3 frames carry their own rate and channel count, so MP3 songs of any rate, channel count or
// cover picture are joined straight from the list of the selection: two runs, the join and the trim.
TEST(BuildMusic, Mp3SongsAreJoinedStraightFromTheList) {
  TempDir music, tmp;
  testing::makeTone(music / "a.mp3", 1, {"-c:a", "libmp3lame"});
  testing::makeTone(music / "b.mp3", 1, {"-ar", "22050", "-ac", "1", "-c:a", "libmp3lame"});
  testing::makeTone(music / "c.mp3", 1,
                    {"-f", "lavfi", "-i", "testsrc=size=64x48:duration=1", "-map", "0:a", "-map", "1:v", "-frames:v",
                     "1", "-c:v", "png", "-disposition:v:0", "attached_pic", "-ar", "48000", "-ac", "2", "-c:a",
                     "libmp3lame"});
  recordedRuns runs;
  Recorder rec;
  std::string track = buildMusic(music.path(), 2.8, tmp.path(), rec.ctx(runs.ffmpeg));
  ASSERT_EQ(track, tmp / "trimmed_music.mp3") << rec.lines.back();
  // The target needs all three songs: one lost, or played at the wrong rate (b.mp3 at twice its
  // speed lasts half a second), leaves the track short of it. An MP3 carries a frame or two of
  // padding beyond the cut.
  EXPECT_NEAR(testing::mediaDuration(track), 2.8, 0.1);
  const auto calls = runs.calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_NE(calls[0].find("-f concat -safe 0 -i " + (tmp / "music_list.txt") + " "), std::string::npos) << calls[0];
  EXPECT_NE(calls[1].find(" -t 2.800 "), std::string::npos) << calls[1];
  EXPECT_EQ(countPrefix(rec.lines, "[FFmpeg] "), 2);
  EXPECT_EQ(namesIn(tmp.path()), (std::set<std::string>{"music_list.txt", "full_music.mp3", "trimmed_music.mp3"}));
}

// Any other folder is decoded first, every distinct song once, in as few ffmpeg runs as the bound
// on open files allows; a name ending in .mp3 is not taken for MP3 content.
TEST(BuildMusic, OtherSongsAreDecodedInRunsOfAtMost32) {
  const std::vector<std::string> ogg = {"-ar", "48000", "-ac", "2", "-c:a", "libvorbis", "-f", "ogg"};
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::vector<std::string>>> songs;  // name, encoder options
    int copies;         // the songs once more under these many other names
    double length;      // of each song
    std::vector<long> inputs;  // of each decode run
  } cases[] = {
      {"mp3, ogg, 8-bit mono 11 kHz wav and flac",
       {{"a.mp3", {"-c:a", "libmp3lame"}},
        {"b.ogg", ogg},
        {"c.wav", {"-ar", "11025", "-ac", "1", "-c:a", "pcm_u8"}},
        {"d.flac", {"-ar", "48000", "-c:a", "flac"}}},
       0, 1, {4}},
      {"an Ogg song under an MP3 name", {{"a.mp3", {"-c:a", "libmp3lame"}}, {"b.mp3", ogg}}, 0, 1, {2}},
      {"33 distinct songs", {{"s.wav", {}}}, 32, 0.5, {32, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir music, tmp;
    for (const auto& [name, encode] : c.songs) testing::makeTone(music / name, c.length, encode);
    for (int i = 0; i < c.copies; ++i) fs::copy_file(music / "s.wav", music / ("s" + std::to_string(i) + ".wav"));
    const double songs = static_cast<double>(c.songs.size()) + c.copies;
    // Every song is needed whatever the shuffle: the last one chosen brings the total past the target.
    const double target = (songs - 0.5) * c.length;
    recordedRuns runs;
    Recorder rec;
    std::string track =
        buildMusic(music.path(), target, tmp.path(), rec.ctx(runs.ffmpeg), [&](const std::string&) { return c.length; });
    ASSERT_EQ(track, tmp / "trimmed_music.mp3") << rec.lines.back();
    EXPECT_NEAR(testing::mediaDuration(track), target, 0.1);
    const auto calls = runs.calls();
    ASSERT_EQ(calls.size(), c.inputs.size() + 2);
    for (size_t i = 0; i < c.inputs.size(); ++i) {
      EXPECT_EQ(countOf(calls[i], " -i "), c.inputs[i]) << calls[i];
      EXPECT_EQ(countOf(calls[i], " pcm_s16le "), c.inputs[i]) << calls[i];
    }
    EXPECT_NE(calls[c.inputs.size()].find("-i " + (tmp / "music_parts.txt") + " "), std::string::npos);
    // The decodes belong to the join: its lines alone show.
    EXPECT_EQ(countPrefix(rec.lines, "[FFmpeg] "), 2);
    EXPECT_EQ(namesIn(tmp.path()), (std::set<std::string>{"music_list.txt", "music_parts.txt", "full_music.mp3",
                                                           "trimmed_music.mp3"}));
  }
}

// A file that can be measured but holds no sound fails the join, as a broken song always did.
TEST(BuildMusic, SongWithoutSoundFailsTheJoin) {
  TempDir music, tmp;
  testing::makeTone(music / "a.mp3", 1);
  // A silent video under an audio name.
  testing::makeClip(tmp / "clip.mp4", 1, 10);
  fs::rename(tmp / "clip.mp4", music / "b.mp3");
  Recorder rec;
  EXPECT_EQ(buildMusic(music.path(), 1.5, tmp.path(), rec.ctx()), "");
  auto join = std::find(rec.lines.begin(), rec.lines.end(), "[FFmpeg] 拼接音乐");
  ASSERT_NE(join, rec.lines.end());
  ASSERT_NE(join + 1, rec.lines.end());
  EXPECT_EQ(join[1], "  [错误] 返回码: 1");
  EXPECT_TRUE(rec.lines.back().starts_with("  [stderr] ")) << rec.lines.back();
  EXPECT_EQ(std::find(rec.lines.begin(), rec.lines.end(), "  [完成]"), rec.lines.end());
  EXPECT_EQ(std::find(rec.lines.begin(), rec.lines.end(), "[音乐] 裁剪到 1.5s"), rec.lines.end());
  EXPECT_EQ(namesIn(tmp.path()), std::set<std::string>{"music_list.txt"});
}

TEST(EnsureFPS, MatchingRatePassesAsIs) {
  TempDir tmp;
  testing::makeClip(tmp / "base.mp4", 1, 30);
  Recorder rec;
  auto r = ensureFPS(tmp / "base.mp4", 30, rec.ctx(), tmp.path());
  ASSERT_TRUE(r) << r.error().msg;
  EXPECT_EQ(*r, tmp / "base.mp4");
  EXPECT_EQ(rec.lines, std::vector<std::string>{"[帧率] 校验通过：30 fps"});
  EXPECT_FALSE(fs::exists(tmp / "video_fps.mp4"));
}

TEST(EnsureFPS, RateOffByTheToleranceIsReencoded) {
  struct Case {
    std::string measured;  // what the stand-in probe answers; "" fails
    bool passes;
    std::string line;
  } cases[] = {
      {"29.995", true, "[帧率] 校验通过：30 fps"},
      {"30000/1001", false, "[帧率] 实际 29.970 fps ≠ 目标 30 fps，强制转码统一…"},
      {"29.99", false, "[帧率] 实际 29.990 fps ≠ 目标 30 fps，强制转码统一…"},
      {"", false, "[帧率] 实际 0.000 fps ≠ 目标 30 fps，强制转码统一…"},
  };
  TempDir src;
  testing::makeClip(src / "base.mp4", 1, 25);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.measured);
    TempDir tmp;
    Recorder rec;
    auto r = ensureFPS(src / "base.mp4", 30, rec.ctx("/usr/bin/ffmpeg", fpsProbe(tmp, c.measured)), tmp.path());
    ASSERT_TRUE(r) << r.error().msg;
    ASSERT_FALSE(rec.lines.empty());
    EXPECT_EQ(rec.lines[0], c.line);
    if (c.passes) {
      EXPECT_EQ(*r, src / "base.mp4");
      continue;
    }
    EXPECT_EQ(*r, tmp / "video_fps.mp4");
    EXPECT_EQ(std::vector<std::string>(rec.lines.begin() + 1, rec.lines.end()),
              (std::vector<std::string>{"[FFmpeg] 强制统一帧率", "  [完成]"}));
    EXPECT_EQ(testing::probeVideo(*r).rate, "30/1");
  }
}

TEST(EnsureFPS, FailedReencode) {
  TempDir tmp;
  testing::makeClip(tmp / "base.mp4", 1, 25);
  std::string failing = writeScript(tmp / "failing_ffmpeg", "exit 1\n");
  struct Case {
    std::string ffmpeg, errorStart;
  } cases[] = {
      {failing, "强制统一帧率失败"},
      {tmp / "none", "启动 FFmpeg 失败: "},
  };
  for (const auto& c : cases) {
    Recorder rec;
    auto r = ensureFPS(tmp / "base.mp4", 30, rec.ctx(c.ffmpeg), tmp.path());
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().msg.starts_with(c.errorStart)) << r.error().msg;
  }
}

// The track is cut to the video's length before the mux; one that still comes up short ends
// early and the video plays on to its last frame.
TEST(AddAudio, MuxedVideoKeepsEveryFramePastAShortTrack) {
  TempDir tmp, out;
  testing::makeClip(tmp / "video.mp4", 3, 10);
  testing::makeTone(tmp / "music.mp3", 1.5);
  writeFile(out / "final.mp4", "old");
  Recorder rec;
  auto r = addAudio(tmp / "video.mp4", tmp / "music.mp3", out / "final.mp4", rec.ctx());
  ASSERT_TRUE(r) << r.error().msg;
  EXPECT_EQ(rec.lines, (std::vector<std::string>{"[音频] 合并音视频到最终文件", "[FFmpeg] 合并音视频", "  [完成]"}));
  EXPECT_EQ(testing::streamCodec(out / "final.mp4", "v"), "h264");
  EXPECT_EQ(testing::streamCodec(out / "final.mp4", "a"), "aac");
  EXPECT_EQ(testing::probeVideo(out / "final.mp4").frames, 30);
  EXPECT_NEAR(testing::mediaDuration(out / "final.mp4"), 3.0, 0.01);
  EXPECT_NEAR(testing::probeStream(out / "final.mp4", "a").seconds, 1.5, 0.05);
  EXPECT_EQ(namesIn(out.path()), std::set<std::string>{"final.mp4"});
}

// The container follows the output's name, as it would if ffmpeg wrote the output directly; a
// name without an extension gets an MP4, as the copy without music does.
TEST(AddAudio, FinalFileHasTheContainerItsNameAsksFor) {
  TempDir tmp;
  testing::makeClip(tmp / "video.mp4", 1, 10);
  testing::makeTone(tmp / "music.mp3", 1);
  struct Case {
    std::string name, container;  // "" when ffmpeg refuses the name
  } cases[] = {
      {"final.mkv", "matroska,webm"},
      {"FINAL.MKV", "matroska,webm"},
      {"final.mp4", "mov,mp4,m4a,3gp,3g2,mj2"},
      {"final.ts", "mpegts"},
      {"final", "mov,mp4,m4a,3gp,3g2,mj2"},
      {"final.", "mov,mp4,m4a,3gp,3g2,mj2"},
      {"final.nosuchformat", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir out;
    Recorder rec;
    auto r = addAudio(tmp / "video.mp4", tmp / "music.mp3", out / c.name, rec.ctx());
    if (c.container.empty()) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().msg, "视频合成失败，请查看上方日志中的 [stderr] 错误信息");
      EXPECT_EQ(namesIn(out.path()), std::set<std::string>{});
      continue;
    }
    ASSERT_TRUE(r) << r.error().msg;
    EXPECT_EQ(testing::containerName(out / c.name), c.container);
    // ffprobe names a transport stream's streams once more under its program.
    EXPECT_TRUE(testing::streamCodec(out / c.name, "a").starts_with("aac"));
    EXPECT_EQ(namesIn(out.path()), std::set<std::string>{c.name});
  }
}

TEST(AddAudio, WithoutATrackTheVideoIsCopied) {
  TempDir tmp;
  testing::makeClip(tmp / "video.mp4", 1, 10);
  for (const std::string& music : {std::string(), tmp / "missing.mp3"}) {
    SCOPED_TRACE(music);
    Recorder rec;
    writeFile(tmp / "final.mp4", std::string(100000, 'o'));
    ASSERT_TRUE(addAudio(tmp / "video.mp4", music, tmp / "final.mp4", rec.ctx()));
    EXPECT_EQ(rec.lines, std::vector<std::string>{"[音频] 无音频，直接输出视频: " + (tmp / "final.mp4")});
    EXPECT_EQ(slurp(tmp / "final.mp4"), slurp(tmp / "video.mp4"));
  }
}

TEST(AddAudio, FailedFinalWriteLeavesTheUsersFileAlone) {
  TempDir tmp, out;
  testing::makeClip(tmp / "video.mp4", 1, 10);
  testing::makeTone(tmp / "music.mp3", 1);
  writeFile(tmp / "bad.mp3", "not audio at all");
  fs::create_directory(tmp / "a_folder");
  // Writes part of its output file, then fails: a mux that breaks down half-way.
  std::string halfway = writeScript(tmp / "halfway_ffmpeg",
                                    "for a; do last=$a; done\necho partial > \"$last\"\necho 'disk full' >&2\nexit 1\n");
  struct Case {
    const char* what;
    std::string video, music, ffmpeg, error;
  } cases[] = {
      {"mux fails", tmp / "video.mp4", tmp / "bad.mp3", "/usr/bin/ffmpeg",
       "视频合成失败，请查看上方日志中的 [stderr] 错误信息"},
      {"mux breaks half-way", tmp / "video.mp4", tmp / "music.mp3", halfway,
       "视频合成失败，请查看上方日志中的 [stderr] 错误信息"},
      {"mux cannot start", tmp / "video.mp4", tmp / "music.mp3", tmp / "none", "启动 FFmpeg 失败: "},
      {"copy fails", tmp / "a_folder", "", "/usr/bin/ffmpeg", "写入输出文件失败: read " + (tmp / "a_folder")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    writeFile(out / "final.mp4", "the user's earlier video");
    Recorder rec;
    auto r = addAudio(c.video, c.music, out / "final.mp4", rec.ctx(c.ffmpeg));
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().msg.starts_with(c.error)) << r.error().msg;
    EXPECT_EQ(slurp(out / "final.mp4"), "the user's earlier video");
    EXPECT_EQ(namesIn(out.path()), std::set<std::string>{"final.mp4"});
  }
}

}  // namespace
}  // namespace plenko

/*
 * Checks the FFmpeg runner and the probe helpers. runFF is driven by /bin/sh scripts to check its
 * log lines, its error kinds and how it keeps only the tail of a child's error output.
 * parseDecimal and parseRate are run on edge-case texts. probeDuration and probeFPS first run a
 * script named ffprobe that prints fixed text and saves its arguments, then the real ffprobe on a
 * clip made by the real ffmpeg; a missing program, a failing run or output with no number gives
 * zero.
 */
#include "engine/tools.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/ffargs.h"
#include "harness.h"

namespace plenko {
namespace {

using testing::Recorder;
using testing::TempDir;

// The last three members of the request are left empty.
SpawnRequest shell(const std::string& script) { return {"/bin/sh", {"-c", script}, {}, {}, {}}; }

TEST(RunFF, SuccessLogsLabelAndDone) {
  Recorder rec;
  // The child writes to both streams, yet a successful run logs only the label line and the done
  // line; neither stream is echoed.
  auto r = runFF(shell("echo noise >&2; echo out; exit 0"), rec.ctx(), "拼接音乐");
  ASSERT_TRUE(r) << r.error().msg;
  EXPECT_EQ(rec.lines, (std::vector<std::string>{"[FFmpeg] 拼接音乐", "  [完成]"}));
}

// Worked case: 25 lines, each ended by a line feed, split into 26 pieces. The last ten are err 17
// to err 25 plus an empty piece, which logs nothing, so nine stderr lines appear.
TEST(RunFF, FailureLogsStatusAndTheLastTenPieces) {
  struct Case {
    const char* name;
    std::string script;
    std::vector<std::string> want;
  } cases[] = {
      {"25 lines ended by a line feed: the empty last piece counts, 9 lines shown",
       "i=1; while [ $i -le 25 ]; do echo \"err $i\" >&2; i=$((i+1)); done; exit 1",
       {"[FFmpeg] 裁剪音乐", "  [错误] 返回码: 1", "  [stderr] err 17", "  [stderr] err 18", "  [stderr] err 19",
        "  [stderr] err 20", "  [stderr] err 21", "  [stderr] err 22", "  [stderr] err 23", "  [stderr] err 24",
        "  [stderr] err 25"}},
      {"empty error output", "exit 2", {"[FFmpeg] 裁剪音乐", "  [错误] 返回码: 2"}},
      {"blanks kept, blank lines and carriage returns as they are",
       "printf '   indented\\n  \\nlast\\r' >&2; exit 7",
       {"[FFmpeg] 裁剪音乐", "  [错误] 返回码: 7", "  [stderr]    indented", "  [stderr] last\r"}},
      {"killed by a signal", "kill -9 $$", {"[FFmpeg] 裁剪音乐", "  [错误] 返回码: 137"}},
  };
  // The third case shows that a piece of only blanks gives no line, while leading blanks and a
  // trailing carriage return in other pieces are kept; the fourth shows a kill by signal 9
  // reported as status 137, that is 128 plus the signal number.
  for (const auto& c : cases) {
    Recorder rec;
    auto r = runFF(shell(c.script), rec.ctx(), "裁剪音乐");
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().kind, ErrorKind::ExitStatus) << c.name;
    EXPECT_EQ(rec.lines, c.want) << c.name;
  }
}

// Far more error output than a pipe holds: the child must not block, and only the tail is kept.
TEST(RunFF, LongErrorOutputNeitherBlocksNorLosesTheTail) {
  // 40000 lines of about 30 bytes each are far more than a pipe buffer holds, so the error stream
  // has to be drained while the child runs or the child blocks on its writes.
  Recorder rec;
  auto r = runFF(shell("i=0; while [ $i -lt 40000 ]; do echo \"line $i of a long error output\"; i=$((i+1)); "
                       "done >&2; printf 'final words' >&2; exit 1"),
                 rec.ctx(), "合并音视频");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ErrorKind::ExitStatus);
  ASSERT_EQ(rec.lines.size(), 12u);
  EXPECT_EQ(rec.lines[2], "  [stderr] line 39991 of a long error output");
  EXPECT_EQ(rec.lines[10], "  [stderr] line 39999 of a long error output");
  EXPECT_EQ(rec.lines[11], "  [stderr] final words");
}

TEST(RunFF, MissingProgramIsAStartError) {
  TempDir dir;
  Recorder rec;
  // The program path points into an empty folder, so the start itself fails; this is kind Other,
  // not ExitStatus, and only the label line is logged.
  auto r = runFF({dir / "ffmpeg", {"-y"}, {}, {}, {}}, rec.ctx(), "强制统一帧率");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ErrorKind::Other) << "not a run that failed";
  EXPECT_TRUE(r.error().msg.starts_with("启动 FFmpeg 失败: ")) << r.error().msg;
  EXPECT_EQ(rec.lines, std::vector<std::string>{"[FFmpeg] 强制统一帧率"});
}

TEST(RunFF, WorksWithoutALogCallback) {
  // A default genContext has no log callback; runFF must still run the child and report its exit
  // status.
  genContext bare;
  auto r = runFF(shell("echo x >&2; exit 1"), bare, "x");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ErrorKind::ExitStatus);
}

TEST(ProbeParsing, Decimal) {
  const std::pair<const char*, std::optional<double>> cases[] = {
      {"12.345", 12.345}, {"-3", -3.0},     {"+1.5", 1.5},       {".5", 0.5},          {"5.", 5.0},
      {"1e3", 1000.0},    {"2.5E-1", 0.25}, {"", std::nullopt},  {"N/A", std::nullopt}, {"1e", std::nullopt},
      {".", std::nullopt}, {"inf", std::nullopt}, {"nan", std::nullopt}, {"0x10", std::nullopt},
      {"1e400", std::nullopt}, {"12 3", std::nullopt}, {"--1", std::nullopt},
  };
  // Accepted: a sign, a bare leading or trailing dot, and an exponent. Rejected: empty text,
  // non-finite values (including the overflow of 1e400), hex, inner blanks and a doubled sign.
  for (auto [text, want] : cases) EXPECT_EQ(parseDecimal(text), want) << '"' << text << '"';
}

TEST(ProbeParsing, Rate) {
  const std::pair<const char*, double> cases[] = {
      {"25/1", 25.0}, {"30000/1001", 30000.0 / 1001.0}, {"0/0", 0}, {"25/0", 0}, {"abc/1", 0}, {"25/-1", 0},
      {"29.97", 29.97}, {"", 0}, {" 30 / 1 \n", 30.0}, {"1/2/3", 0}, {"x", 0},
  };
  // A rate is num/den with a positive denominator, otherwise 0; a plain decimal is also taken, and
  // blanks around the whole text and around the slash are ignored.
  for (auto [text, want] : cases) EXPECT_DOUBLE_EQ(parseRate(text), want) << '"' << text << '"';
}

// A stand-in ffprobe that prints a fixed text and exits with a fixed status; it also records
// its arguments, so the probes are seen to use their own lists.
std::string fakeProbe(const TempDir& dir, const std::string& out, int status) {
  // $0 is the script's own path, so the arguments land one per line in ffprobe.args beside it; the
  // output text is shell-quoted so that it prints verbatim.
  return testing::writeScript(dir / "ffprobe",
                              "printf '%s\\n' \"$@\" > \"$0.args\"\nprintf '%s' " + testing::shellQuote(out) +
                                  "\nexit " + std::to_string(status) + "\n");
}

TEST(Probes, DurationAnswersZeroOnEveryFailure) {
  struct Case {
    const char* out;
    int status;
    double want;
  } cases[] = {
      {"\n12.345\r\n", 0, 12.345}, {"N/A\n", 0, 0}, {"", 0, 0}, {"12.5\n", 1, 0}, {"-4\n", 0, -4},
  };
  for (const auto& c : cases) {
    TempDir dir;
    auto probe = fakeProbe(dir, c.out, c.status);
    // Surrounding line feeds and carriage returns are trimmed, a nonzero exit gives 0 even after a
    // valid number, and a negative value passes through unchanged.
    EXPECT_DOUBLE_EQ(probeDuration(probe, "/m/a song.mp3"), c.want) << c.out;
    // The path containing a space must arrive as one argument, the last one.
    EXPECT_EQ(testing::slurp(probe + ".args"),
              "-v\nerror\n-show_entries\nformat=duration\n-of\ndefault=noprint_wrappers=1:nokey=1\n/m/a song.mp3\n");
  }
  TempDir dir;
  EXPECT_EQ(probeDuration(dir / "no_ffprobe", "/m/a.mp3"), 0);
}

TEST(Probes, FrameRateAnswersZeroOnEveryFailure) {
  struct Case {
    const char* out;
    int status;
    double want;
  } cases[] = {
      {"25/1\n", 0, 25}, {"30000/1001\n", 0, 30000.0 / 1001.0}, {"0/0\n", 0, 0}, {"29.97", 0, 29.97},
      {"", 0, 0},        {"25/1\n", 1, 0},
  };
  for (const auto& c : cases) {
    TempDir dir;
    auto probe = fakeProbe(dir, c.out, c.status);
    EXPECT_DOUBLE_EQ(probeFPS(probe, "/t/v.mp4"), c.want) << c.out;
  }
  TempDir dir;
  EXPECT_EQ(probeFPS(dir / "no_ffprobe", "/t/v.mp4"), 0);
}

TEST(Probes, RealFfprobeMeasuresAGeneratedVideo) {
  TempDir dir;
  std::string video = dir / "clip.mp4";
  Recorder rec;
  auto made = runFF({"/usr/bin/ffmpeg",
                     {"-y", "-v", "error", "-f", "lavfi", "-i", "testsrc=duration=2:size=64x48:rate=24", "-c:v",
                      "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", video},
                     {}, {}, {}},
                    rec.ctx(), "测试片段");
  ASSERT_TRUE(made) << ::testing::PrintToString(rec.lines);
  // The clip is 2 s long at 24 fps; duration is compared within 0.05 s, the rate exactly, and a
  // missing input file gives 0.
  EXPECT_NEAR(probeDuration("/usr/bin/ffprobe", video), 2.0, 0.05);
  EXPECT_DOUBLE_EQ(probeFPS("/usr/bin/ffprobe", video), 24.0);
  EXPECT_EQ(probeDuration("/usr/bin/ffprobe", dir / "missing.mp4"), 0);
}

}  // namespace
}  // namespace plenko

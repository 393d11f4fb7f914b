#include "engine/encoder.h"

#include <dirent.h>
#include <unistd.h>

#include <signal.h>

#include <chrono>
#include <fstream>
#include <future>

#include <gtest/gtest.h>

#include "engine/ffargs.h"
#include "harness.h"
#include "stuck_writer.h"
#include "support/fdlimit.h"
#include "support/media.h"
#include "support/runlog_tail.h"

namespace plenko {
namespace {

using testing::Recorder;
using testing::TempDir;

// A 4x2 frame gives 4*2*3 = 24 bytes, the frameBytes the tests expect.
std::vector<uint8_t> solid(int w, int h, uint8_t v) { return std::vector<uint8_t>(size_t(w) * h * 3, v); }

// No empty piece follows a final line feed: "a\nb\n" gives {"a", "b"}, while an empty line in the
// middle is kept.
std::vector<std::string> splitLines(const std::string& s) {
  std::vector<std::string> out;
  size_t pos = 0;
  while (pos < s.size()) {
    size_t nl = s.find('\n', pos);
    if (nl == std::string::npos) nl = s.size();
    out.push_back(s.substr(pos, nl - pos));
    pos = nl + 1;
  }
  return out;
}

// A frame larger than any pipe buffer this process can get, so a write to an encoder that has
// stopped reading cannot be absorbed by the pipe.
std::pair<int, int> frameLargerThanPipe() {
  // 1 MiB is the start value if the system limit cannot be read. With max 1048576 and w 1024, h =
  // 2097152/3072 + 2 = 684, so the frame is 1024x684x3 = 2101248 bytes, just over twice the
  // largest pipe.
  long max = 1 << 20;
  std::ifstream("/proc/sys/fs/pipe-max-size") >> max;
  int w = 1024;
  int h = static_cast<int>((2 * max) / (3 * w)) + 2;
  // h + (h & 1) rounds an odd height up to even.
  return {w, h + (h & 1)};
}

// writeRepeat with 3 sends the frame three times, and with 0 or -2 it sends nothing yet succeeds,
// so five frames arrive: a, b, b, b, c. The args file must hold encoderArgs' list, one argument
// per line.
TEST(RawWriter, StreamsFramesInOrderWithTheEncoderArguments) {
  TempDir dir;
  std::string out = dir / "video_no_audio.mp4";
  auto w = newRawWriter(testing::fakeEncoder(dir), out, 4, 2, 25, dir / "ffmpeg_err.log");
  ASSERT_TRUE(w) << w.error().msg;
  auto a = solid(4, 2, 10), b = solid(4, 2, 20), c = solid(4, 2, 30);
  ASSERT_TRUE(w->write(a));
  ASSERT_TRUE(w->writeRepeat(b, 3));
  ASSERT_TRUE(w->writeRepeat(c, 0));
  ASSERT_TRUE(w->writeRepeat(c, -2));
  ASSERT_TRUE(w->write(c));
  EXPECT_EQ(w->frames(), 5u);
  EXPECT_EQ(w->frameBytes(), 24);
  auto done = w->finish();
  ASSERT_TRUE(done) << done.error().msg;

  std::string want;
  for (auto* f : {&a, &b, &b, &b, &c}) want.append(f->begin(), f->end());
  EXPECT_EQ(testing::slurp(out), want);
  EXPECT_EQ(splitLines(testing::slurp(out + ".args")), encoderArgs(4, 2, 25, out));
}

// Frames larger than the pipe go in without a full copy; the caller's buffer must still be
// free to change the moment write returns. Every frame is written from one buffer that is
// refilled in between, so a page the pipe still held would show the next frame's bytes; the
// stand-in reads slowly, so the pipe is always full when a write returns.
TEST(RawWriter, BufferIsFreeAgainWhenWriteReturns) {
  TempDir dir;
  auto [fw, fh] = frameLargerThanPipe();
  std::string out = dir / "v.mp4";
  auto w = newRawWriter(testing::fakeEncoder(dir, {"--fake-read-pause-us", "3000"}), out, fw, fh, 30, "");
  ASSERT_TRUE(w) << w.error().msg;
  std::vector<uint8_t> frame(size_t(fw) * fh * 3);
  for (int k = 0; k < 12; ++k) {
    // In frame k, byte i is k*17 + i%251. 17k differs mod 256 for every k below 12, so no byte of
    // a frame equals the same byte of any other frame.
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = uint8_t(k * 17 + i % 251);
    ASSERT_TRUE(w->write(frame));
  }
  ASSERT_TRUE(w->finish());
  std::string got = testing::slurp(out);
  ASSERT_EQ(got.size(), frame.size() * 12);
  for (int k = 0; k < 12; ++k) {
    for (size_t i = 0; i < frame.size(); ++i) {
      // Frame k starts at k * frame.size() in the output, so a byte taken from a later refill
      // fails with its frame and offset named.
      ASSERT_EQ(uint8_t(got[k * frame.size() + i]), uint8_t(k * 17 + i % 251)) << "frame " << k << " byte " << i;
    }
  }
}

// A 23- or 25-byte frame is refused whole for the 24-byte size, by write and by writeRepeat alike.
// frames() stays at 1, and the output holds only the first frame's 24 bytes of value 1.
TEST(RawWriter, WrongFrameLengthWritesNothing) {
  TempDir dir;
  std::string out = dir / "v.mp4";
  auto w = newRawWriter(testing::fakeEncoder(dir), out, 4, 2, 25, "");
  ASSERT_TRUE(w);
  ASSERT_TRUE(w->write(solid(4, 2, 1)));
  auto shortFrame = std::vector<uint8_t>(23, 2);
  auto r = w->write(shortFrame);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().msg, "帧数据长度不符：期望 24 字节，实际 23");
  auto longFrame = std::vector<uint8_t>(25, 2);
  EXPECT_EQ(w->writeRepeat(longFrame, 3).error().msg, "帧数据长度不符：期望 24 字节，实际 25");
  EXPECT_EQ(w->frames(), 1u);
  ASSERT_TRUE(w->finish());
  EXPECT_EQ(testing::slurp(out), std::string(24, '\1'));
}

TEST(RawWriter, WriteToAnEncoderThatStoppedReadingFails) {
  TempDir dir;
  auto [fw, fh] = frameLargerThanPipe();
  std::string log = dir / "ffmpeg_err.log";
  auto w = newRawWriter(testing::fakeEncoder(dir, {"--fake-fail-after", "2", "--fake-stderr", "boom\n"}),
                        dir / "v.mp4", fw, fh, 30, log);
  ASSERT_TRUE(w) << w.error().msg;
  auto frame = solid(fw, fh, 7);
  auto r = w->writeRepeat(frame, 5);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().msg.starts_with("写入视频帧失败: ")) << r.error().msg;
  EXPECT_EQ(w->frames(), 2u);
  testing::RunLogTail runLog;
  auto done = w->finish();
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().kind, ErrorKind::ExitStatus);
  EXPECT_NE(runLog.added().find("[FFmpeg] 退出码 1\n"), std::string::npos);
  EXPECT_EQ(testing::slurp(log), "boom\n");
}

// An encoder that stops reading but keeps its end of the pipe holds a write until the cancel flag
// is set; the write then gives up with "已取消", and kill ends the stopped encoder. Frames larger
// than the pipe are spliced, smaller ones copied: both ways must see the flag.
TEST(RawWriter, CancelEndsAWriteThatWaitsOnAStoppedEncoder) {
  // A frame just over twice the largest pipe, and a 64x64 frame of 12288 bytes, cover the two
  // write paths.
  auto [bigW, bigH] = frameLargerThanPipe();
  struct Case {
    const char* name;
    int w, h;
  } cases[] = {{"frames larger than the pipe", bigW, bigH}, {"frames smaller than the pipe", 64, 64}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::atomic<bool> cancel{false};
    const std::string out = dir / "v.mp4";
    auto w = newRawWriter(testing::fakeEncoder(dir, {"--fake-stop-after", "1"}), out, c.w, c.h, 30, "", &cancel);
    ASSERT_TRUE(w) << w.error().msg;
    const auto frame = solid(c.w, c.h, 9);
    // The thread keeps writing until a write fails, which here can only follow the cancel or the
    // encoder's death.
    auto writing = std::async(std::launch::async, [&] {
      Result<void> r;
      while ((r = w->write(frame))) {
      }
      return r;
    });
    // However this case ends, the writer is let go before the future waits for it.
    struct releaseWriter {
      std::atomic<bool>& cancel;
      ~releaseWriter() { cancel = true; }
    } release{cancel};
    // The stand-in writes its process id and a line end once it has stopped reading.
    ASSERT_TRUE(testing::waitUntil([&] { return testing::slurp(out + ".pid").ends_with('\n'); }));
    // stoi reads the pid and stops at the line end.
    const pid_t encoder = std::stoi(testing::slurp(out + ".pid"));
    ASSERT_TRUE(testing::waitForStuckWriter(encoder)) << "the writer never filled the stopped encoder's pipe";
    // The write must still be blocked before cancel is set, so that the cancel is what ends it.
    ASSERT_EQ(writing.wait_for(std::chrono::seconds(0)), std::future_status::timeout) << "nothing waited";

    cancel = true;
    // If the write never returns, killing the encoder breaks the pipe, so the thread ends and the
    // test fails instead of hanging.
    if (writing.wait_for(testing::kHangLimit) != std::future_status::ready) {
      ::kill(encoder, SIGKILL);  // frees the stuck writer so that the test can end
      writing.wait();
      FAIL() << "the write did not see the cancel";
    }
    auto r = writing.get();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().msg, "已取消");
    EXPECT_TRUE(w->cancelled());
    w->kill();
    // Signal 0 only checks that the pid still exists, and that check must fail once kill has ended
    // the encoder.
    EXPECT_NE(::kill(encoder, 0), 0) << "the stopped encoder was not ended";
  }
}

TEST(RawWriter, NonZeroExitIsAFailureWithoutErrorAndIsLogged) {
  TempDir dir;
  auto w = newRawWriter(testing::fakeEncoder(dir, {"--fake-exit", "3", "--fake-stderr", "bad input\n"}),
                        dir / "v.mp4", 2, 2, 1, dir / "ffmpeg_err.log");
  ASSERT_TRUE(w);
  ASSERT_TRUE(w->write(solid(2, 2, 0)));
  testing::RunLogTail runLog;
  auto done = w->finish();
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().kind, ErrorKind::ExitStatus) << done.error().msg;
  EXPECT_NE(runLog.added().find("[FFmpeg] 退出码 3\n"), std::string::npos);
}

// The shell kills itself with signal 9, and finish must log 128 + 9 = 137 as its status.
TEST(RawWriter, KilledEncoderReportsItsSignalAsAPositiveStatus) {
  TempDir dir;
  auto prog = testing::writeScript(dir / "selfkill", "kill -9 $$\n");
  auto w = newRawWriter(prog, dir / "v.mp4", 2, 2, 1, "");
  ASSERT_TRUE(w);
  testing::RunLogTail runLog;
  auto done = w->finish();
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().kind, ErrorKind::ExitStatus);
  EXPECT_NE(runLog.added().find("[FFmpeg] 退出码 137\n"), std::string::npos);
}

// A program that cannot be started and a log in a missing folder each get their own message
// prefix.
TEST(RawWriter, StartFailures) {
  TempDir dir;
  auto missing = newRawWriter(dir / "no_such_ffmpeg", dir / "v.mp4", 2, 2, 1, dir / "ffmpeg_err.log");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().msg.starts_with("启动 FFmpeg 失败: ")) << missing.error().msg;

  auto noLog = newRawWriter(testing::fakeEncoder(dir), dir / "v.mp4", 2, 2, 1, dir / "no_dir/ffmpeg_err.log");
  ASSERT_FALSE(noLog);
  EXPECT_TRUE(noLog.error().msg.starts_with("创建日志文件失败: ")) << noLog.error().msg;
}

// NoFreeDescriptors uses up the open-file limit for its scope, so pipe fails with EMFILE. The
// writer is made inside the scope and checked after it, once descriptors are free again.
TEST(RawWriter, NoPipeForTheFramesHasItsOwnMessage) {
  TempDir dir;
  const std::string encoder = testing::fakeEncoder(dir);
  Result<rawWriter> w = fail("not run");
  {
    testing::NoFreeDescriptors full;
    ASSERT_TRUE(full.ok());
    w = newRawWriter(encoder, dir / "v.mp4", 2, 2, 1, "");
  }
  ASSERT_FALSE(w);
  EXPECT_EQ(w.error().msg, "无法获取 FFmpeg 输入管道: pipe: Too many open files");
}

// Scans this process's descriptors for one whose link names path. readlink does not terminate the
// buffer, so only n bytes are compared.
bool fdOpenOn(const std::string& path) {
  DIR* d = ::opendir("/proc/self/fd");
  bool found = false;
  while (dirent* e = ::readdir(d)) {
    char buf[4096];
    std::string link = std::string("/proc/self/fd/") + e->d_name;
    ssize_t n = ::readlink(link.c_str(), buf, sizeof buf);
    if (n > 0 && std::string(buf, size_t(n)) == path) found = true;
  }
  ::closedir(d);
  return found;
}

// The old text must be gone after the run, and this process must hold no descriptor on the log
// while the encoder runs. The final unlink checks that the log still exists.
TEST(RawWriter, ErrorLogIsTruncatedAndNotHeldOpen) {
  TempDir dir;
  std::string log = dir / "ffmpeg_err.log";
  testing::writeFile(log, "old text of an earlier run\n");
  auto w = newRawWriter(testing::fakeEncoder(dir, {"--fake-exit", "1", "--fake-stderr", "new\n"}), dir / "v.mp4",
                        2, 2, 1, log);
  ASSERT_TRUE(w);
  EXPECT_FALSE(fdOpenOn(log));
  auto done = w->finish();
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().kind, ErrorKind::ExitStatus);
  EXPECT_EQ(testing::slurp(log), "new\n");
  EXPECT_EQ(::unlink(log.c_str()), 0);
}

// The script ignores TERM and never ends by itself, yet kill must return within five seconds.
TEST(RawWriter, KillStopsAnEncoderThatIsStillReading) {
  TempDir dir;
  auto w = newRawWriter(testing::writeScript(dir / "stubborn", "trap '' TERM\nwhile :; do sleep 1; done\n"),
                        dir / "v.mp4", 2, 2, 1, "");
  ASSERT_TRUE(w);
  auto start = std::chrono::steady_clock::now();
  w->kill();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

// With the real ffmpeg, 10 + 5 frames at rate 25 must come out as 15 frames of 64x48 h264 in
// yuv420p. The error log is printed if finish fails.
TEST(RawWriter, RealEncoderWritesTheRequestedVideo) {
  TempDir dir;
  std::string out = dir / "video_no_audio.mp4";
  auto w = newRawWriter("/usr/bin/ffmpeg", out, 64, 48, 25, dir / "ffmpeg_err.log");
  ASSERT_TRUE(w) << w.error().msg;
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(w->write(solid(64, 48, uint8_t(i * 20))));
  ASSERT_TRUE(w->writeRepeat(solid(64, 48, 255), 5));
  auto done = w->finish();
  ASSERT_TRUE(done) << testing::slurp(dir / "ffmpeg_err.log");
  auto v = testing::probeVideo(out);
  EXPECT_EQ(v.codec, "h264");
  EXPECT_EQ(v.pixFmt, "yuv420p");
  EXPECT_EQ(v.width, 64);
  EXPECT_EQ(v.height, 48);
  EXPECT_EQ(v.frames, 15);
  EXPECT_EQ(v.rate, "25/1");
}

TEST(DumpFFLog, SendsTheLastEightNonBlankPiecesUnchanged) {
  auto numbered = [](int n) {
    std::string s;
    for (int i = 1; i <= n; ++i) s += "line " + std::to_string(i) + "\n";
    return s;
  };
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> want;
  } cases[] = {
      {"two lines", "first\nsecond\n", {"  [stderr] first", "  [stderr] second"}},
      {"12 lines and a final line feed: the empty piece is one of the 8", numbered(12),
       {"  [stderr] line 6", "  [stderr] line 7", "  [stderr] line 8", "  [stderr] line 9", "  [stderr] line 10",
        "  [stderr] line 11", "  [stderr] line 12"}},
      {"blank lines skipped, blanks around a word kept", "   \n\t\n  word  \n", {"  [stderr]   word  "}},
      {"carriage return stays", "a\r\nb", {"  [stderr] a\r", "  [stderr] b"}},
      {"empty file", "", {}},
  };
  for (const auto& c : cases) {
    TempDir dir;
    testing::writeFile(dir / "ffmpeg_err.log", c.text);
    Recorder rec;
    dumpFFLog(rec.ctx(), dir / "ffmpeg_err.log");
    EXPECT_EQ(rec.lines, c.want) << c.name;
  }
}

// A missing log sends nothing. A default genContext, which has no log callback, must not be called
// through.
TEST(DumpFFLog, UnreadableFileOrNoLogCallbackSendsNothing) {
  TempDir dir;
  Recorder rec;
  dumpFFLog(rec.ctx(), dir / "missing.log");
  EXPECT_TRUE(rec.lines.empty());
  testing::writeFile(dir / "ffmpeg_err.log", "x\n");
  genContext bare;
  dumpFFLog(bare, dir / "ffmpeg_err.log");  // must not call an absent callback
}

}  // namespace
}  // namespace plenko

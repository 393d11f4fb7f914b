// Whole jobs whose real encoder stops reading or goes away while frames are being written: a
// cancel must end the job, and an encoder that exits must leave its reason in the job's log.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "core/paths.h"
#include "engine/job.h"
#include "harness.h"
#include "stuck_writer.h"
#include "support/pdfmaker.h"
#include "support/tempdir.h"

namespace plenko {
namespace {

namespace fs = std::filesystem;
using testing::Recorder;
using testing::TempDir;

struct StalledEncoder : ::testing::Test {
  TempDir root;  // this test's own temp root
  TempDir work;
  GenParams p;

  void SetUp() override {
    testing::writePDF(work / "doc.pdf", testing::samePages(3, 595, 842));
    p.PDFPath = work / "doc.pdf";
    p.OutputPath = work / "video.mp4";
    p.FPS = 10;
    p.StaySeconds = 60;  // minutes of frames: the job cannot end by itself while the test looks
    p.Speed = 1;
  }
  // The real ffmpeg behind a script that leaves its process id first.
  std::string ffmpegLeavingPid(const std::string& pidFile) {
    return testing::writeScript(work / "ffmpeg", "echo $$ > " + testing::shellQuote(pidFile) +
                                                      ".tmp && mv " + testing::shellQuote(pidFile) + ".tmp " +
                                                      testing::shellQuote(pidFile) + "\nexec /usr/bin/ffmpeg \"$@\"\n");
  }
};

pid_t readPid(const std::string& file) { return static_cast<pid_t>(std::stol(testing::slurp(file))); }

// The encoder is stopped while it takes frames; the writer is then stuck on a full pipe until
// the cancel arrives. Frames above the pipe's size go in by splicing, smaller ones by copying:
// both must see the cancel.
TEST_F(StalledEncoder, CancelEndsTheJobAndKillsTheEncoder) {
  struct Case {
    const char* name;
    std::string mode;
    int64_t dpi;
  } cases[] = {
      {"page-flip, frames larger than the pipe", "", 100},
      {"page-flip, frames smaller than the pipe", "", 40},
      {"scroll, frames larger than the pipe", "scroll", 100},
      {"scroll, frames smaller than the pipe", "scroll", 40},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    p.Mode = c.mode;
    p.DPI = c.dpi;
    const std::string pidFile = work / (std::string("pid_") + (c.mode.empty() ? "flip" : "scroll") +
                                        std::to_string(c.dpi));
    Recorder rec;
    genContext ctx = rec.ctx(ffmpegLeavingPid(pidFile));
    auto job = std::async(std::launch::async, [&] { return runJobIn(root.path(), p, ctx, generateInner); });

    ASSERT_TRUE(testing::waitForFile(pidFile));
    const pid_t encoder = readPid(pidFile);
    ASSERT_EQ(::kill(encoder, SIGSTOP), 0);
    if (!testing::waitForStuckWriter(encoder)) {
      ::kill(encoder, SIGKILL);  // lets the job end so that the test can go on
      rec.cancel = true;
      job.wait();
      ADD_FAILURE() << "the writer never filled the stopped encoder's pipe";
      continue;
    }
    ASSERT_EQ(job.wait_for(std::chrono::seconds(0)), std::future_status::timeout) << "the job ended on its own";

    rec.cancel = true;
    if (job.wait_for(testing::kHangLimit) != std::future_status::ready) {
      ::kill(encoder, SIGKILL);  // frees the stuck writer so that the test can end
      job.wait();
      ADD_FAILURE() << "the cancel did not end a job whose encoder stopped reading";
      continue;
    }
    auto r = job.get();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().msg, "已取消");
    EXPECT_EQ(rec.lines.back(), "生成失败: 已取消");
    EXPECT_TRUE(fs::is_empty(root.path())) << "the temp folder stays";
    EXPECT_NE(::kill(encoder, 0), 0) << "the stopped encoder still exists";
    EXPECT_FALSE(fs::exists(p.OutputPath));
    EXPECT_EQ(std::count_if(rec.lines.begin(), rec.lines.end(),
                            [](const std::string& l) { return l.starts_with("[滚动模式] 已取消"); }),
              0);
  }
}

// The encoder refuses its arguments and exits before it reads a frame: the writes fail with a
// broken pipe, and the job's log shows why before the failure.
TEST_F(StalledEncoder, EncoderThatExitsLeavesItsReasonInTheLog) {
  for (const std::string mode : {"", "scroll"}) {
    SCOPED_TRACE(mode.empty() ? "page-flip" : "scroll");
    p.Mode = mode;
    p.DPI = 100;
    Recorder rec;
    std::string ffmpeg = testing::writeScript(work / "ffmpeg_refusing", "exec /usr/bin/ffmpeg \"$@\" -no_such_option\n");
    auto r = runJobIn(root.path(), p, rec.ctx(ffmpeg), generateInner);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().msg, "写入视频帧失败: write |1: Broken pipe");
    ASSERT_GE(rec.lines.size(), 3u);
    auto reason = std::find_if(rec.lines.begin(), rec.lines.end(), [](const std::string& l) {
      return l.starts_with("  [stderr] ") && l.find("no_such_option") != std::string::npos;
    });
    ASSERT_NE(reason, rec.lines.end()) << "ffmpeg's reason is not in the log";
    auto cleanup = std::find_if(rec.lines.begin(), rec.lines.end(),
                                [](const std::string& l) { return l.starts_with("[清理] 删除临时目录: "); });
    EXPECT_LT(reason, cleanup);
    EXPECT_EQ(rec.lines.back(), "生成失败: 写入视频帧失败: write |1: Broken pipe");
    EXPECT_TRUE(fs::is_empty(root.path()));
  }
}

}  // namespace
}  // namespace plenko

// Real generation jobs started through the command table, observed through the event sink.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/paths.h"
#include "core/settings.h"
#include "engine/job.h"
#include "events.h"
#include "host/app.h"
#include "support/pdfmaker.h"
#include "support/runlog_tail.h"
#include "support/tempdir.h"
#include "support/wait.h"

namespace plenko {
namespace {

namespace fs = std::filesystem;
using testing::EventLog;
using testing::TempDir;

const FfmpegInfo kTools{"/usr/bin", "/usr/bin/ffmpeg", "/usr/bin/ffprobe", "运行目录"};

struct HostJob : ::testing::Test {
  TempDir root, work;
  App app;
  Json params;

  void SetUp() override {
    testing::writePDF(work / "doc.pdf", testing::samePages(3));
    params = Json{{"pdfPath", work / "doc.pdf"}, {"outputPath", "  " + (work / "out.mp4") + "\t"}, {"dpi", 20},
                  {"fps", 10}, {"staySeconds", 1}};
    app.setComponent(kTools, "");
    // The real job, with its folders in this test's own temp root.
    app.setJobRunner([this](const GenParams& p, const FfmpegInfo& ff, LogFn log, ProgressFn progress,
                            const std::atomic<bool>* cancel) {
      return runJobIn(root.path(), p, genContext{ff, log, progress, cancel}, generateInner);
    });
  }
  Result<Json> start() {
    Json args{{"params", params}};
    return app.Call("start_generate", &args);
  }
};

TEST_F(HostJob, EventsOfACompleteJob) {
  EventLog events(app);
  testing::RunLogTail runLog;
  auto r = start();
  ASSERT_TRUE(r) << r.error().msg;
  EXPECT_EQ(*r, nullptr);
  ASSERT_TRUE(events.waitFor("gen-done"));
  testing::waitForFreeSlot(app);
  EXPECT_EQ(*app.Call("is_running", nullptr), Json(false));

  auto all = events.all();
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(all.back(), (std::pair<std::string, Json>{
                            "gen-done", {{"success", true}, {"error", nullptr}, {"output", work / "out.mp4"}}}));
  EXPECT_EQ(events.count("gen-done"), 1u);

  std::vector<std::string> lines;
  for (const Json& l : events.named("gen-log")) lines.push_back(l.get<std::string>());
  ASSERT_GE(lines.size(), 12u);
  EXPECT_EQ(lines.front(), std::string(50, '='));
  EXPECT_EQ(lines[3], "  输出文件: " + (work / "out.mp4"));
  EXPECT_TRUE(lines.back().starts_with("视频生成完成: " + (work / "out.mp4") + "（")) << lines.back();

  // Page progress as the timeline reports it.
  std::vector<Json> progress = events.named("gen-progress");
  std::vector<Json> want = {{{"cur", 0}, {"total", 3}, {"msg", "渲染第 1 页"}},
                            {{"cur", 1}, {"total", 3}, {"msg", "渲染第 2 页"}},
                            {{"cur", 2}, {"total", 3}, {"msg", "渲染第 3 页"}}};
  EXPECT_EQ(progress, want);

  // Every line in the run log, behind "[生成] "; those naming this test's own folders show that
  // it went there once (other test processes may log lines of their own jobs meanwhile).
  std::string log = runLog.added();
  int own = 0;
  for (const auto& l : lines) {
    std::string entry = " [生成] " + l + "\n";
    size_t first = log.find(entry);
    EXPECT_NE(first, std::string::npos) << l;
    if (l.find(work.path()) != std::string::npos || l.find(root.path()) != std::string::npos) {
      ++own;
      EXPECT_EQ(log.find(entry, first + 1), std::string::npos) << l;
    }
  }
  EXPECT_GE(own, 5);
  EXPECT_TRUE(fs::is_regular_file(work / "out.mp4"));
}

// A file name may hold a line break. The page gets every line as the job wrote it; the run log
// holds each as one line, the break written as "\n", so the name's second half cannot pass for
// an entry of its own.
TEST_F(HostJob, ALineBreakInAPathStaysInsideItsRunLogLine) {
  const std::string forged = "\n2026-01-01 00:00:00 [生成] 视频生成完成";
  const std::string pdf = work / ("doc" + forged + ".pdf");
  const std::string out = work / ("out" + forged + ".mp4");
  fs::rename(work / "doc.pdf", pdf);
  params["pdfPath"] = pdf;
  params["outputPath"] = out;
  EventLog events(app);
  testing::RunLogTail runLog;
  ASSERT_TRUE(start());
  ASSERT_TRUE(events.waitFor("gen-done"));
  EXPECT_EQ(events.named("gen-done")[0], (Json{{"success", true}, {"error", nullptr}, {"output", out}}));

  std::vector<std::string> lines;
  for (const Json& l : events.named("gen-log")) lines.push_back(l.get<std::string>());
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[2], "  PDF文件: " + pdf);
  EXPECT_EQ(lines[3], "  输出文件: " + out);
  EXPECT_TRUE(lines.back().starts_with("视频生成完成: " + out + "（")) << lines.back();

  const std::string log = runLog.added();
  for (std::string l : lines) {
    for (size_t at = 0; (at = l.find('\n', at)) != std::string::npos; at += 2) l.replace(at, 1, "\\n");
    EXPECT_NE(log.find(" [生成] " + l + "\n"), std::string::npos) << l;
  }
  EXPECT_EQ(log.find(forged), std::string::npos) << log;
}

TEST_F(HostJob, CancelDuringAJobEndsItAndKeepsTheOldOutput) {
  testing::writeFile(work / "out.mp4", "the user's earlier video");
  // The page's cancel arrives with the first progress report, before the second page.
  bool sent = false;
  std::vector<std::pair<std::string, Json>> got;
  std::mutex mu;
  std::condition_variable cv;
  app.setEventSink([&](const std::string& name, const Json& payload) {
    if (name == "gen-progress" && !sent) {
      sent = true;
      (void)app.Call("cancel_generate", nullptr);
    }
    std::lock_guard lock(mu);
    got.emplace_back(name, payload);
    cv.notify_all();
  });
  ASSERT_TRUE(start());
  {
    std::unique_lock lock(mu);
    ASSERT_TRUE(cv.wait_for(lock, testing::kHangLimit, [&] { return !got.empty() && got.back().first == "gen-done"; }));
  }
  EXPECT_EQ(got.back().second, (Json{{"success", false}, {"error", "已取消"}, {"output", work / "out.mp4"}}));
  EXPECT_EQ(got[got.size() - 2], (std::pair<std::string, Json>{"gen-log", "生成失败: 已取消"}));
  EXPECT_EQ(testing::slurp(work / "out.mp4"), "the user's earlier video");
  EXPECT_TRUE(fs::is_empty(root.path()));
}

TEST_F(HostJob, CancelBeforeAStartDoesNotCancelIt) {
  EventLog events(app);
  ASSERT_TRUE(app.Call("cancel_generate", nullptr));
  ASSERT_TRUE(start());
  ASSERT_TRUE(events.waitFor("gen-done"));
  EXPECT_EQ(events.named("gen-done")[0]["success"], Json(true));
  EXPECT_TRUE(fs::is_regular_file(work / "out.mp4"));
}

// A batch as the page runs it: each next file is started when the previous "gen-done" arrives.
// Half of the files are gone by then; they fail with the reason, and none is refused.
TEST_F(HostJob, ABatchWithMissingFilesRunsEveryFile) {
  constexpr int kFiles = 20;
  std::vector<std::string> pdfs;
  for (int i = 0; i < kFiles; ++i) {
    pdfs.push_back(work / ("doc-" + std::to_string(i) + ".pdf"));
    if (i % 2 == 0) testing::writePDF(pdfs.back(), testing::samePages(1, 200, 150));
  }
  std::mutex mu;
  std::condition_variable cv;
  std::vector<Json> done;
  app.setEventSink([&](const std::string& name, const Json& payload) {
    std::lock_guard lock(mu);
    if (name == "gen-done") done.push_back(payload);
    cv.notify_all();
  });

  std::vector<std::string> rows;
  for (int i = 0; i < kFiles; ++i) {
    Json args{{"params", {{"pdfPath", pdfs[i]}, {"outputPath", work / ("out-" + std::to_string(i) + ".mp4")},
                          {"dpi", 20}, {"fps", 10}, {"staySeconds", 0.5}}}};
    auto started = app.Call("start_generate", &args);
    if (!started) {
      rows.push_back("失败: " + started.error().msg);
      continue;
    }
    std::unique_lock lock(mu);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(120), [&] { return done.size() == size_t(i + 1); }));
    const Json& d = done.back();
    rows.push_back(d["success"] == true ? "完成" : "失败: " + d["error"].get<std::string>());
  }
  for (int i = 0; i < kFiles; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(rows[i], i % 2 == 0 ? "完成" : "失败: PDF 文件不存在: " + pdfs[i]);
    EXPECT_EQ(fs::is_regular_file(work / ("out-" + std::to_string(i) + ".mp4")), i % 2 == 0);
  }
}

TEST_F(HostJob, TheProgramRunsGenerateVideo) {
  App plain;  // no stand-in: the job thread runs the engine's own job
  plain.setComponent(kTools, "");
  EventLog events(plain);
  Json args{{"params", {{"pdfPath", work / "gone.pdf"}, {"outputPath", work / "out.mp4"}}}};
  ASSERT_TRUE(plain.Call("start_generate", &args));
  ASSERT_TRUE(events.waitFor("gen-done"));
  EXPECT_EQ(events.all(), (std::vector<std::pair<std::string, Json>>{
                              {"gen-done",
                               {{"success", false}, {"error", "PDF 文件不存在: " + (work / "gone.pdf")}, {"output", work / "out.mp4"}}}}));
}

}  // namespace
}  // namespace plenko

// The job slot through the command table: refusals, the events of a job, one job at a time, and
// the cancel flag. The job itself is a stand-in here; job_events_test.cpp runs real ones.
#include <gtest/gtest.h>

#include <barrier>
#include <future>
#include <memory>
#include <thread>

#include "core/paths.h"
#include "core/settings.h"
#include "events.h"
#include "host/app.h"
#include "support/runlog_tail.h"

namespace plenko {
namespace {

using testing::EventLog;
using testing::waitForFreeSlot;

const FfmpegInfo kTools{"/usr/bin", "/usr/bin/ffmpeg", "/usr/bin/ffprobe", "运行目录"};

Json params(const std::string& pdf = "/doc.pdf", const std::string& out = "  /videos/out.mp4 ") {
  return Json{{"params", Json{{"pdfPath", pdf}, {"outputPath", out}}}};
}

std::string callError(App& app, const std::string& name, const Json& args) {
  auto r = app.Call(name, &args);
  return r ? std::string() : r.error().msg;
}

// A stand-in job that runs until it is released (or sees the cancel flag, when told to).
struct Gate {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> started{0};
  bool heedCancel = false;
  std::atomic<int> goneOn{0};  // times the job found no cancel and went on (when it heeds one)

  JobRunner runner() {
    return [this](const GenParams&, const FfmpegInfo&, LogFn, ProgressFn, const std::atomic<bool>* cancel) -> Result<void> {
      ++started;
      while (released.wait_for(std::chrono::milliseconds(2)) != std::future_status::ready) {
        if (heedCancel && cancel->load()) return fail("已取消");
        if (heedCancel) ++goneOn;
      }
      return {};
    };
  }
};

TEST(ComponentStatus, FollowsTheProvisioningOutcome) {
  App searching, ready, failed;
  ready.setComponent(kTools, "");
  failed.setComponent(std::nullopt, "组件错误：下载失败。");
  EXPECT_EQ(*searching.Call("component_status", nullptr), (Json{{"ready", false}, {"info", nullptr}, {"error", nullptr}}));
  EXPECT_EQ(*ready.Call("component_status", nullptr),
            (Json{{"ready", true},
                  {"info", {{"dir", "/usr/bin"}, {"ffmpeg", "/usr/bin/ffmpeg"}, {"ffprobe", "/usr/bin/ffprobe"}, {"source", "运行目录"}}},
                  {"error", nullptr}}));
  EXPECT_EQ(*failed.Call("component_status", nullptr),
            (Json{{"ready", false}, {"info", nullptr}, {"error", "组件错误：下载失败。"}}));
}

TEST(StartGenerate, RefusalsInOrderSendNothing) {
  App app;
  EventLog events(app);
  Gate gate;
  app.setJobRunner(gate.runner());

  // Before the component is ready.
  EXPECT_EQ(callError(app, "start_generate", Json::object()), "请先选择 PDF 文件");
  EXPECT_EQ(callError(app, "start_generate", Json{{"params", "not an object"}}), "请先选择 PDF 文件");
  EXPECT_EQ(callError(app, "start_generate", params("/doc.pdf", " ")), "请先选择输出文件");
  EXPECT_EQ(callError(app, "start_generate", params()), "运行组件尚未就绪，请稍候重试");
  EXPECT_EQ(*app.Call("is_running", nullptr), Json(false));

  // While a job holds the slot, the request is still read first.
  app.setComponent(kTools, "");
  ASSERT_EQ(callError(app, "start_generate", params()), "");
  EXPECT_EQ(callError(app, "start_generate", params("")), "请先选择 PDF 文件");
  EXPECT_EQ(callError(app, "start_generate", params("/a.pdf", "")), "请先选择输出文件");
  EXPECT_EQ(callError(app, "start_generate", params()), "已有任务正在运行");
  EXPECT_EQ(*app.Call("is_running", nullptr), Json(true));

  gate.release.set_value();
  ASSERT_TRUE(events.waitFor("gen-done"));
  EXPECT_EQ(gate.started.load(), 1);
  EXPECT_EQ(events.all().size(), 1u);  // only the one started job's "gen-done"
}

TEST(StartGenerate, JobEventsThenOneDoneThenTheSlotIsFree) {
  App app;
  app.setComponent(kTools, "");
  std::atomic<bool> heldAtDone{false};
  struct Seen {
    GenParams p;
    FfmpegInfo ff;
  };
  auto seen = std::make_shared<Seen>();
  app.setJobRunner([seen](const GenParams& p, const FfmpegInfo& ff, LogFn log, ProgressFn progress,
                          const std::atomic<bool>*) -> Result<void> {
    seen->p = p;
    seen->ff = ff;
    log("[翻页模式] 目标尺寸: 1700x2200");
    log("  see http://update.zelkor.example/x for more");
    progress(0, 3, "渲染第 1 页");
    progress(18446744073709551615ull, 18446744073709551615ull, "");
    return {};
  });
  std::vector<std::pair<std::string, Json>> got;
  std::mutex mu;
  std::condition_variable cv;
  app.setEventSink([&](const std::string& name, const Json& payload) {
    std::lock_guard lock(mu);
    if (name == "gen-done") heldAtDone = app.jobRunning();
    got.emplace_back(name, payload);
    cv.notify_all();
  });

  testing::RunLogTail runLog;
  ASSERT_EQ(callError(app, "start_generate", params()), "");
  {
    std::unique_lock lock(mu);
    ASSERT_TRUE(cv.wait_for(lock, testing::kHangLimit, [&] { return !got.empty() && got.back().first == "gen-done"; }));
  }
  std::vector<std::pair<std::string, Json>> want = {
      {"gen-log", "[翻页模式] 目标尺寸: 1700x2200"},
      {"gen-log", "  see http://update.zelkor.example/x for more"},
      {"gen-progress", {{"cur", 0}, {"total", 3}, {"msg", "渲染第 1 页"}}},
      {"gen-progress", {{"cur", 18446744073709551615ull}, {"total", 18446744073709551615ull}, {"msg", ""}}},
      {"gen-done", {{"success", true}, {"error", nullptr}, {"output", "/videos/out.mp4"}}},
  };
  EXPECT_EQ(got, want);
  // "gen-done" goes out while the slot is still held; the slot is freed right after.
  EXPECT_TRUE(heldAtDone.load());
  waitForFreeSlot(app);
  EXPECT_FALSE(app.jobRunning());
  EXPECT_EQ(seen->p.OutputPath, "/videos/out.mp4");
  EXPECT_EQ(seen->ff.Ffmpeg, kTools.Ffmpeg);

  // Each line once in the run log, behind "[生成] ", with its address masked there only.
  std::string log = runLog.added();
  EXPECT_NE(log.find(" [生成] [翻页模式] 目标尺寸: 1700x2200\n"), std::string::npos) << log;
  EXPECT_NE(log.find(" [生成]   see （地址已隐藏） for more\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("http://"), std::string::npos);
}

TEST(StartGenerate, FailedJobReportsItsMessage) {
  App app;
  EventLog events(app);
  app.setComponent(kTools, "");
  app.setJobRunner([](auto&&...) -> Result<void> { return fail("PDF 文件不存在: /doc.pdf"); });
  ASSERT_EQ(callError(app, "start_generate", params()), "");
  ASSERT_TRUE(events.waitFor("gen-done"));
  EXPECT_EQ(events.named("gen-done")[0],
            (Json{{"success", false}, {"error", "PDF 文件不存在: /doc.pdf"}, {"output", "/videos/out.mp4"}}));
}

TEST(StartGenerate, TwoStartsAtTheSameMomentRunOneJob) {
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    App app;
    EventLog events(app);
    app.setComponent(kTools, "");
    Gate gate;
    app.setJobRunner(gate.runner());
    constexpr int kCallers = 4;
    std::barrier sync(kCallers);
    std::vector<std::string> answers(kCallers);
    std::vector<std::thread> callers;
    for (int i = 0; i < kCallers; ++i) {
      callers.emplace_back([&, i] {
        sync.arrive_and_wait();
        answers[i] = callError(app, "start_generate", params());
      });
    }
    for (auto& t : callers) t.join();
    EXPECT_EQ(std::count(answers.begin(), answers.end(), ""), 1);
    EXPECT_EQ(std::count(answers.begin(), answers.end(), "已有任务正在运行"), kCallers - 1);
    gate.release.set_value();
    ASSERT_TRUE(events.waitFor("gen-done"));
    waitForFreeSlot(app);
    EXPECT_EQ(gate.started.load(), 1);
    EXPECT_EQ(events.count("gen-done"), 1u);
  }
}

TEST(StartGenerate, CancelBeforeAStartIsForgottenAndDuringAJobEndsIt) {
  App app;
  EventLog events(app);
  app.setComponent(kTools, "");
  Gate first;
  first.heedCancel = true;
  app.setJobRunner(first.runner());
  EXPECT_EQ(*app.Call("cancel_generate", nullptr), Json(nullptr));
  ASSERT_EQ(callError(app, "start_generate", params()), "");
  // The earlier cancel was cleared by the start: the job keeps running until told.
  ASSERT_TRUE(testing::waitUntil([&] { return first.goneOn > 0; })) << "the job never looked past the cancel";
  EXPECT_EQ(events.count("gen-done"), 0u);
  EXPECT_EQ(*app.Call("cancel_generate", nullptr), Json(nullptr));
  ASSERT_TRUE(events.waitFor("gen-done"));
  EXPECT_EQ(events.named("gen-done")[0], (Json{{"success", false}, {"error", "已取消"}, {"output", "/videos/out.mp4"}}));

  // The slot comes free, and the next job runs on a fresh thread.
  waitForFreeSlot(app);
  Gate second;
  second.release.set_value();
  app.setJobRunner(second.runner());
  ASSERT_EQ(callError(app, "start_generate", params()), "");
  ASSERT_TRUE(events.waitFor("gen-done", 2));
  EXPECT_EQ(events.named("gen-done")[1]["success"], Json(true));
}

// The page's batch: each next file is started as soon as the previous file's "gen-done" arrives,
// on a thread of its own as the page's calls are. Jobs that fail at once end while their start
// is still returning, which is where a slot freed late or a thread stored late shows.
TEST(StartGenerate, StartsMadeOnGenDoneAreNeverRefused) {
  constexpr int kStarts = 2000;
  App app;
  app.setComponent(kTools, "");
  app.setJobRunner([](const GenParams& p, const FfmpegInfo&, LogFn log, ProgressFn, const std::atomic<bool>*) -> Result<void> {
    log("开始 " + p.PDFPath);
    return fail("PDF 文件不存在: %s", p.PDFPath);
  });

  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::pair<std::string, std::string>> seen;  // event name, the file it names
  int done = 0;
  app.setEventSink([&](const std::string& name, const Json& payload) {
    std::lock_guard lock(mu);
    if (name == "gen-done") {
      seen.emplace_back(name, payload["output"].get<std::string>());
      ++done;
      cv.notify_all();
    } else {
      seen.emplace_back(name, payload.get<std::string>());
    }
  });

  std::vector<std::string> refusals;
  for (int i = 0; i < kStarts; ++i) {
    Json args = params("/in/" + std::to_string(i) + ".pdf", "/out/" + std::to_string(i) + ".mp4");
    auto r = app.Call("start_generate", &args);
    if (!r) {
      refusals.push_back(std::to_string(i) + ": " + r.error().msg);
      continue;
    }
    std::unique_lock lock(mu);
    ASSERT_TRUE(cv.wait_for(lock, testing::kHangLimit, [&] { return done == i + 1 - int(refusals.size()); }))
        << "no gen-done for start " << i;
  }
  EXPECT_TRUE(refusals.empty()) << refusals.size() << " refused, first " << refusals.front();

  // Each job's events, then its one "gen-done", before anything of the next job.
  std::lock_guard lock(mu);
  ASSERT_EQ(seen.size(), 2u * kStarts);
  for (int i = 0; i < kStarts; ++i) {
    const std::string n = std::to_string(i);
    ASSERT_EQ(seen[2 * i], (std::pair<std::string, std::string>{"gen-log", "开始 /in/" + n + ".pdf"})) << i;
    ASSERT_EQ(seen[2 * i + 1], (std::pair<std::string, std::string>{"gen-done", "/out/" + n + ".mp4"})) << i;
  }
}

// Starts from several page calls at once while jobs end at once: each accepted start reports
// exactly one "gen-done", and the program survives (a thread stored late aborted it).
TEST(StartGenerate, ConcurrentStartsOfQuickJobsEachReportOnce) {
  for (int round = 0; round < 100; ++round) {
    SCOPED_TRACE(round);
    App app;
    EventLog events(app);
    app.setComponent(kTools, "");
    app.setJobRunner([](auto&&...) -> Result<void> { return fail("PDF 文件不存在: /doc.pdf"); });
    constexpr int kCallers = 4, kEach = 500;
    std::atomic<int> accepted{0};
    std::vector<std::string> odd;  // answers other than success and the busy refusal
    std::mutex oddMu;
    std::vector<std::thread> callers;
    for (int c = 0; c < kCallers; ++c) {
      callers.emplace_back([&] {
        for (int i = 0; i < kEach; ++i) {
          std::string err = callError(app, "start_generate", params());
          if (err.empty()) {
            ++accepted;
          } else if (err != "已有任务正在运行") {
            std::lock_guard lock(oddMu);
            odd.push_back(err);
          }
        }
      });
    }
    for (auto& t : callers) t.join();
    ASSERT_TRUE(odd.empty()) << odd.front();
    ASSERT_GT(accepted.load(), 0);
    ASSERT_TRUE(events.waitFor("gen-done", size_t(accepted.load())));
    waitForFreeSlot(app);
    EXPECT_EQ(*app.Call("is_running", nullptr), Json(false));
    ASSERT_EQ(events.count("gen-done"), size_t(accepted.load()));
  }
}

TEST(StartGenerate, ClosingTheAppCancelsAndWaitsForTheJob) {
  auto app = std::make_unique<App>();
  app->setComponent(kTools, "");
  std::atomic<int> eventsAfterClose{0};
  std::atomic<bool> sawCancel{false};
  app->setJobRunner([&](const GenParams&, const FfmpegInfo&, LogFn log, ProgressFn, const std::atomic<bool>* cancel) -> Result<void> {
    while (!cancel->load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    sawCancel = true;
    log("after close");
    return fail("已取消");
  });
  app->setEventSink([&](const std::string&, const Json&) { ++eventsAfterClose; });
  ASSERT_EQ(callError(*app, "start_generate", params()), "");
  app.reset();
  EXPECT_TRUE(sawCancel.load());
  EXPECT_EQ(eventsAfterClose.load(), 0);
}

}  // namespace
}  // namespace plenko

#include "host/app_component.h"

#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "core/paths.h"
#include "core/runlog.h"
#include "platform/error_dialog.h"
#include "support/env.h"
#include "support/package_server.h"
#include "support/runlog_tail.h"
#include "support/sevenzip.h"
#include "support/tempdir.h"
#include "support/wait.h"

namespace plenko {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::putPrograms;
using testing::Serve;
using testing::TempDir;

struct Event {
  std::string name;
  Json payload;
  Json statusAtEvent;  // what "component_status" answered when the event went out
};

// Records the App's events and the state the App held as each one was sent.
struct Recorder {
  explicit Recorder(App& app) : app(app) {
    app.setEventSink([this](const std::string& name, const Json& payload) {
      std::lock_guard lock(mu);
      events.push_back({name, payload, this->app.componentStatus()});
      cv.notify_all();
    });
  }
  std::vector<Event> waitFor(const std::string& name) {
    std::unique_lock lock(mu);
    cv.wait_for(lock, testing::kHangLimit, [&] { return std::ranges::any_of(events, [&](const Event& e) { return e.name == name; }); });
    return events;
  }
  std::vector<std::string> names() {
    std::lock_guard lock(mu);
    std::vector<std::string> out;
    for (const auto& e : events) out.push_back(e.name);
    return out;
  }
  App& app;
  std::mutex mu;
  std::condition_variable cv;
  std::vector<Event> events;
};

class ComponentWorker : public ::testing::Test {
 protected:
  void SetUp() override {
    setup.programDir = tmp / "app";
    setup.retryPause = 1ms;
    setErrorDialogPresenter([this](const std::string& title, const std::string& text) {
      boxes.push_back({title, text});
      statusInBox = app.componentStatus();
    });
  }
  void TearDown() override {
    setErrorDialogPresenter(nullptr);
  }
  void runWorker() {
    runComponentWorker(app, setup, [this](int status) { exits.push_back(status); });
  }

  TempDir tmp;
  testing::ScopedEnv store{"XDG_CONFIG_HOME", tmp / "config"};
  testing::NoProxy noProxy;
  ComponentSetup setup;
  App app;
  Recorder rec{app};
  std::vector<std::pair<std::string, std::string>> boxes;
  Json statusInBox;
  std::vector<int> exits;
};

TEST_F(ComponentWorker, FoundInTheProgramFolder) {
  putPrograms(setup.programDir + "/bin");
  runWorker();
  const std::string dir = setup.programDir + "/bin";
  ASSERT_EQ(rec.names(), (std::vector<std::string>{"component-log", "component-ready"}));
  EXPECT_EQ(rec.events[0].payload, Json("[组件] 使用运行目录中的 ffmpeg: " + dir));
  const Json& ready = rec.events[1].payload;
  EXPECT_EQ(ready, (Json{{"dir", dir}, {"ffmpeg", dir + "/ffmpeg"}, {"ffprobe", dir + "/ffprobe"}, {"source", "运行目录"}}));
  // The state was stored before the event went out.
  EXPECT_EQ(rec.events[1].statusAtEvent, (Json{{"ready", true}, {"info", ready}, {"error", nullptr}}));
  EXPECT_TRUE(boxes.empty());
  EXPECT_TRUE(exits.empty());
}

TEST_F(ComponentWorker, DownloadReportsProgressAndLogsTwiceMarked) {
  testing::PackageServer srv;
  testing::make7z(tmp / "pkg.7z", tmp / "stage", testing::programEntries("ffmpeg"));
  std::string pkg = testing::slurp(tmp / "pkg.7z");
  srv.serve("/pkg.7z", pkg, {Serve::CutShort, Serve::NoLength});
  setup.packageURL = srv.url("/pkg.7z");
  testing::RunLogTail runLog;
  runWorker();

  auto events = rec.events;
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().name, "component-ready");
  EXPECT_EQ(events.back().payload["source"], "在线下载");
  EXPECT_EQ(events.front().payload, Json("[组件] 本地未发现 ffmpeg，正在下载组件…"));
  // Attempt 1 announced its length; attempt 2 announced none, so "total" is null and
  // "downloaded" counts from zero again after the failure line.
  bool afterFailure = false;
  int64_t last = 0;
  int secondAttemptReports = 0;
  for (const auto& e : events) {
    if (e.name == "component-log" && e.payload.get<std::string>().starts_with("[组件] 第 1 次下载失败: ")) {
      afterFailure = true;
      last = 0;
    }
    if (e.name != "component-progress") continue;
    ASSERT_TRUE(e.payload.is_object());
    int64_t d = e.payload["downloaded"].get<int64_t>();
    EXPECT_GT(d, last);
    last = d;
    if (afterFailure) {
      ++secondAttemptReports;
      EXPECT_TRUE(e.payload["total"].is_null());
    } else {
      EXPECT_EQ(e.payload["total"], static_cast<int64_t>(pkg.size()));
    }
  }
  EXPECT_TRUE(afterFailure);
  EXPECT_GT(secondAttemptReports, 0);
  EXPECT_EQ(last, static_cast<int64_t>(pkg.size()));

  // The run log holds the worker's marker in front of the line's own.
  std::string log = runLog.added();
  EXPECT_NE(log.find(" [组件] [组件] 本地未发现 ffmpeg，正在下载组件…\n"), std::string::npos);
}

TEST_F(ComponentWorker, FailureStoresAnnouncesShowsAndExits) {
  testing::PackageServer srv;
  srv.serve("/pkg.7z", "<html>moved</html>");
  setup.packageURL = srv.url("/pkg.7z");
  runWorker();
  const std::string msg = "组件错误：下载地址返回的内容不是有效的组件包（7z）。";
  auto events = rec.events;
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().name, "component-error");
  EXPECT_EQ(events.back().payload, Json(msg));
  EXPECT_EQ(events.back().statusAtEvent, (Json{{"ready", false}, {"info", nullptr}, {"error", msg}}));
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], (std::pair<std::string, std::string>{"组件错误", msg}));
  // While the box is open the page is told the component failed.
  EXPECT_EQ(statusInBox, (Json{{"ready", false}, {"info", nullptr}, {"error", msg}}));
  EXPECT_EQ(exits, std::vector<int>{1});
}

TEST_F(ComponentWorker, WithoutAnEventSinkTheOutcomeStillCounts) {
  App bare;
  setup.packageURL = "";
  runComponentWorker(bare, setup, [this](int status) { exits.push_back(status); });
  EXPECT_EQ(bare.componentStatus()["error"], "组件错误：获取到的组件下载地址无效。");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(exits, std::vector<int>{1});
}

// Waits for a start run on a thread of its own. One that has not ended within the hang limit fails
// the test; as a thread cannot be stopped from outside, this test's process then ends at once with
// that failure instead of hanging (the test runner gives each test a process of its own).
void endsInTime(std::future<void>& start, const char* which) {
  if (start.wait_for(testing::kHangLimit) == std::future_status::ready) return start.get();
  ADD_FAILURE() << which << " did not end within " << testing::kHangLimit.count() << " s";
  std::fflush(stdout);
  std::_Exit(1);
}

// Two windows started together in one program folder without the component: one downloads, the
// other waits for it, showing the progress text, and takes what it unpacked.
TEST_F(ComponentWorker, TwoStartsInOneProgramFolderBothBecomeReady) {
  ASSERT_TRUE(makeDirs(tmp / "stage"));
  testing::make7z(tmp / "pkg.7z", tmp / "stage", testing::programEntries(""));
  const std::string pkg = testing::slurp(tmp / "pkg.7z");
  std::mutex mu;
  int failures = 0;
  setErrorDialogPresenter([&](const std::string&, const std::string&) {
    std::lock_guard lock(mu);
    ++failures;
  });
  const auto waiting = [](Recorder& r) {
    std::lock_guard lock(r.mu);
    return std::ranges::any_of(r.events, [](const Event& e) {
      return e.name == "component-log" && e.payload == Json("[组件] 另一个程序正在下载组件，等待其完成…");
    });
  };
  for (int round = 1; round <= 5; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    fs::remove_all(tmp / "config");
    setup.programDir = tmp / ("app" + std::to_string(round));
    testing::PackageServer srv;
    srv.serve("/pkg.7z", pkg, {Serve::Held});
    setup.packageURL = srv.url("/pkg.7z");
    App first;
    App second;
    Recorder firstRec(first);
    Recorder secondRec(second);
    const auto run = [&](App& app) {
      runComponentWorker(app, setup, [&](int) {
        std::lock_guard lock(mu);
        ++failures;
      });
    };
    auto a = std::async(std::launch::async, run, std::ref(first));
    auto b = std::async(std::launch::async, run, std::ref(second));
    // The package is held until both are under way: both asked for it, or one waits for the other.
    EXPECT_TRUE(
        testing::waitUntil([&] { return srv.hits("/pkg.7z") == 2 || waiting(firstRec) || waiting(secondRec); }));
    srv.release();
    endsInTime(a, "the first start");
    endsInTime(b, "the second start");
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(srv.hits("/pkg.7z"), 1);
    ASSERT_EQ(first.componentStatus()["ready"], true);
    ASSERT_EQ(second.componentStatus()["ready"], true);
    Recorder& waiter = waiting(firstRec) ? firstRec : secondRec;
    Recorder& downloader = waiting(firstRec) ? secondRec : firstRec;
    EXPECT_EQ(downloader.app.componentStatus()["info"]["source"], "在线下载");
    EXPECT_EQ(waiter.app.componentStatus()["info"]["source"], "运行目录");
    EXPECT_TRUE(std::ranges::any_of(waiter.events, [](const Event& e) {
      return e.name == "component-progress" && e.payload["total"].is_null();
    })) << "the waiting window showed no progress";
  }
}

// Whether a thread of this process waits in the kernel for another (a lock, a condition, a join).
bool waitsInTheKernel(pid_t thread) {
  std::ifstream calls("/proc/self/task/" + std::to_string(thread) + "/syscall");
  long number = -1;
  return calls >> number && number == SYS_futex;
}

// The once-flag holds for the whole process: only the first test here that starts the worker can
// see it start (the test runner gives each test a process of its own).
bool workerStarted = false;

TEST_F(ComponentWorker, StartsOncePerProcess) {
  if (std::exchange(workerStarted, true)) GTEST_SKIP() << "the worker was already started in this process";
  putPrograms(setup.programDir + "/bin");
  std::atomic<int> searches{0};
  setComponentWorkerHooks({.setup =
                               [&] {
                                 ++searches;
                                 return setup;
                               },
                           .exit = [this](int status) { exits.push_back(status); }});
  auto other = std::make_unique<App>();
  Recorder otherRec(*other);
  app.startComponent();
  app.startComponent();
  other->startComponent();
  auto events = rec.waitFor("component-ready");
  other.reset();  // waits for a worker it may have started wrongly
  setComponentWorkerHooks({});
  EXPECT_EQ(searches.load(), 1);
  EXPECT_EQ(rec.names(), (std::vector<std::string>{"component-log", "component-ready"}));
  EXPECT_TRUE(otherRec.names().empty());
  EXPECT_TRUE(app.componentStatus()["ready"].get<bool>());
}

TEST_F(ComponentWorker, TheAppWaitsForItsWorker) {
  if (std::exchange(workerStarted, true)) GTEST_SKIP() << "the worker was already started in this process";
  putPrograms(setup.programDir + "/bin");
  std::promise<void> entered, release;
  std::shared_future<void> released = release.get_future().share();
  setComponentWorkerHooks({.setup =
                               [&] {
                                 entered.set_value();
                                 released.wait();
                                 return setup;
                               },
                           .exit = [this](int status) { exits.push_back(status); }});
  auto owner = std::make_unique<App>();
  std::atomic<int> eventsAfterClose{0};
  owner->setEventSink([&](const std::string&, const Json&) { ++eventsAfterClose; });
  owner->startComponent();
  entered.get_future().wait();
  std::atomic<bool> gone{false};
  std::atomic<pid_t> closing{0};
  std::thread closer([&] {
    closing = ::gettid();
    owner.reset();
    gone = true;
  });
  // The closing thread either goes through at once or comes to wait for the worker.
  ASSERT_TRUE(testing::waitUntil([&] { return gone || (closing && waitsInTheKernel(closing)); }));
  EXPECT_FALSE(gone.load()) << "the App went while its worker was still at work";
  release.set_value();
  closer.join();
  setComponentWorkerHooks({});
  EXPECT_TRUE(gone.load());
  EXPECT_EQ(eventsAfterClose.load(), 0);
  EXPECT_TRUE(exits.empty());
}

}  // namespace
}  // namespace plenko

// The generation job slot: one job at a time, on its own thread, reported to the page by events.
#include <system_error>

#include "core/runlog.h"
#include "engine/job.h"
#include "engine/request.h"
#include "host/app.h"

namespace plenko {

App::App() : jobRunner(generateVideo) {}

App::~App() {
  setEventSink(nullptr);
  cancel.store(true);
  if (jobThread.joinable()) jobThread.join();
}

void App::setJobRunner(JobRunner run) { jobRunner = std::move(run); }

Result<void> App::startGenerate(const Json& request) {
  auto p = parseGenParams(&request);
  if (!p) return fail(p.error());
  if (running.exchange(true)) return fail("已有任务正在运行");
  auto info = ffmpegInfo();
  if (!info) {
    running.store(false);
    return fail("运行组件尚未就绪，请稍候重试");
  }
  cancel.store(false);
  // The previous job thread has done its last act (it freed the slot); collect it.
  if (jobThread.joinable()) jobThread.join();
  try {
    jobThread = std::thread(
        [this, run = jobRunner, params = std::move(*p), ff = std::move(*info)] { runJob(run, params, ff); });
  } catch (const std::system_error& e) {
    running.store(false);
    return fail("启动生成任务失败: %v", e.what());
  }
  return {};
}

void App::runJob(const JobRunner& run, const GenParams& p, const FfmpegInfo& info) {
  LogFn log = [this](const std::string& line) {
    emit("gen-log", Json(line));
    logf("[生成] %s", line);
  };
  ProgressFn progress = [this](uint64_t cur, uint64_t total, const std::string& msg) {
    emit("gen-progress", Json{{"cur", cur}, {"total", total}, {"msg", msg}});
  };
  Result<void> outcome = run(p, info, log, progress, &cancel);
  emit("gen-done", Json{{"success", outcome.has_value()},
                        {"error", outcome ? Json(nullptr) : Json(outcome.error().msg)},
                        {"output", p.OutputPath}});
  running.store(false);
}

}  // namespace plenko

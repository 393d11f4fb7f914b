// The generation job as the page starts it: one job at a time, reported to the page by events.
#include "core/runlog.h"
#include "engine/request.h"
#include "host/app.h"

namespace plenko {

void App::setJobRunner(JobRunner run) { jobRunner.set(std::move(run)); }

Result<void> App::startGenerate(const Json& request) {
  // Parsing comes before the slot is claimed, so a bad request is refused with its own error even
  // while a job runs.
  auto p = parseGenParams(&request);
  if (!p) return fail(p.error());
  // start calls prepare before it returns, so capturing p by reference still reaches the parsed
  // request.
  return jobs.start([&]() -> Result<JobSlot::Job> {
    auto info = ffmpegInfo();
    if (!info) return fail("运行组件尚未就绪，请稍候重试");
    // The runner is copied here, so a later setJobRunner leaves this job's runner as it is.
    JobRunner run = jobRunner.get();
    GenParams params = std::move(*p);
    // The output path is copied before params moves into the run closure, because the report needs
    // it too.
    std::string output = params.OutputPath;
    return JobSlot::Job{
        .run = [this, run = std::move(run), params = std::move(params),
                ff = std::move(*info)](const std::atomic<bool>* cancel) { return runJob(run, params, ff, cancel); },
        .report =
            [this, output = std::move(output)](const Result<void>& outcome) {
              // Failure sends the message with the output path. Success sends error as null.
              emit("gen-done", Json{{"success", outcome.has_value()},
                                    {"error", outcome ? Json(nullptr) : Json(outcome.error().msg)},
                                    {"output", output}});
            },
    };
  });
}

Result<void> App::runJob(const JobRunner& run, const GenParams& p, const FfmpegInfo& info,
                         const std::atomic<bool>* cancel) {
  LogFn log = [this](const std::string& line) {
    emit("gen-log", Json(line));
    logf("[生成] %s", line);
  };
  ProgressFn progress = [this](uint64_t cur, uint64_t total, const std::string& msg) {
    emit("gen-progress", Json{{"cur", cur}, {"total", total}, {"msg", msg}});
  };
  return run(p, info, log, progress, cancel);
}

bool App::jobRunning() const { return jobs.running(); }
void App::cancelJob() { jobs.cancel(); }

}  // namespace plenko

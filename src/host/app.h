#pragma once
// The host object bound to the page: the command entry, the component state and the job slot.
// Its life, event sink and command table are in app.cpp; each group of commands is in an
// app_<group>.cpp of its own (component, info, job, pickers, update).
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "core/error.h"
#include "core/ffinfo.h"
#include "core/hook.h"
#include "core/jsonx.h"
#include "engine/request.h"
#include "host/job_slot.h"
#include "platform/page_host.h"
#include "update/download.h"

namespace plenko {

// What the job thread runs: generateVideo in the program, a stand-in in tests.
using JobRunner = std::function<Result<void>(const GenParams& p, const FfmpegInfo& ff, LogFn log, ProgressFn progress,
                                             const std::atomic<bool>* cancel)>;

class App : public PageHost {
 public:
  App();
  // Cancels a running job and waits for its thread, and waits for the component worker; their
  // events go nowhere by then.
  ~App() override;
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // Answers one command of the page: a JSON value, or an error whose message the page shows.
  // An absent argument object (nullptr or not an object) counts as an empty object.
  //
  // Threads: the window layer runs each command on a worker thread of its own pool, so several
  // commands run at once, beside the job thread and the component worker; tests call from
  // their own threads. No command runs on the GTK main thread. What each may touch:
  //  - the component state (ff, componentErr) only under `mu`;
  //  - the job slot only through `jobs`, which has its own lock; the job thread touches only
  //    what its job carries (copies of the request, the tools and the runner) and emit();
  //  - the hooks (event sink, picker, job runner, update endpoints) only through their slots,
  //    which hand out copies; a hook is called outside every lock of the App;
  //  - the desktop only through the picker hook, which waits for the main thread;
  //  - files (settings, run log, update part file) through their own modules' rules.
  Result<Json> Call(const std::string& name, const Json* args) override;

  // Sends one named event to the page; nothing while no sink (application handle) is set.
  void emit(const std::string& name, const Json& payload) const;
  void setEventSink(EventSink sink) override;

  // Makes sure the temp root exists and writes the start line to the run log.
  void initPaths() const;
  // The program information: version, folders, default music folder, product name.
  Json appInfo() const;

  // Native dialogs through the window layer's runner: the chosen path, or "" on cancel,
  // on failure and while no runner is set; "" too, with a run-log line, for a chosen path that
  // is not UTF-8: the page could not send it back.
  std::string pickPDF() const;
  std::string pickImage() const;
  std::string pickFolder(const std::string& title) const;
  std::string pickSave(const std::string& defaultName) const;
  void setPickerRunner(PickerRunner run) override;

  // Component state, under mu.
  Json componentStatus() const;
  void setComponent(std::optional<FfmpegInfo> info, std::string err);
  std::optional<FfmpegInfo> ffmpegInfo() const;
  // Starts the runtime-component worker, once per process: later calls, on any App, do nothing.
  // The App that started it waits for it when it goes.
  void startComponent();

  // Downloads the new program file, sending "update-progress"; answers the saved file's path
  // or the plain message of the failure (the full one goes to the run log).
  Result<std::string> runUpdate();
  Result<std::string> runUpdate(const updateEnv& env);
  // Where the update commands go: the configured update server and the program folder unless
  // replaced (tests, automation builds).
  updateEnv updateEndpoints() const;
  void setUpdateEndpoints(updateEnv env);

  // Claims the job slot and starts the job thread. Refusals, in this order: the request's own
  // error, "已有任务正在运行", "运行组件尚未就绪，请稍候重试". A started job reports "gen-log",
  // "gen-progress" and, once, "gen-done", and frees the slot after that; a start made once
  // "gen-done" has gone out is never refused for the slot.
  Result<void> startGenerate(const Json& request);
  // Replaces what the next job thread runs (tests); a running job keeps its own.
  void setJobRunner(JobRunner run);
  // "is_running" and "cancel_generate".
  bool jobRunning() const;
  void cancelJob();

 private:
  Result<void> runJob(const JobRunner& run, const GenParams& p, const FfmpegInfo& info,
                      const std::atomic<bool>* cancel);
  void joinComponentWorker();

  hookSlot<JobRunner> jobRunner;
  hookSlot<updateEnv> updates;

  mutable std::mutex mu;
  std::optional<FfmpegInfo> ff;
  std::string componentErr;

  std::string pick(const PickerSpec& dialog) const;

  // The window layer's hooks: set at start-up, removed when the window goes.
  hookSlot<EventSink> sink;
  hookSlot<PickerRunner> picker;

  std::mutex componentMu;
  std::thread componentWorker;  // under componentMu; joined by the destructor

  // Last: it goes first, so that its job thread never sees the fields above gone.
  JobSlot jobs;
};

// The one host object of the process, every field empty.
std::unique_ptr<App> newApp();

// Text and object arguments: the value when it has the right JSON type, else "" / {}.
std::string argStr(const Json& args, const char* key);
Json argMap(const Json& args, const char* key);

}  // namespace plenko

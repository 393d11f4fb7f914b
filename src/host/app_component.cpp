/*
 * Runs the runtime-component search or download on one worker thread per process and hands its
 * outcome to the App. Log lines and progress go to the page as events. The result is stored under
 * mu and then announced. A failure shows the error box and ends the process. The hooks are read
 * only when startComponent first runs, so setComponentWorkerHooks must come before that to count.
 */
#include "host/app_component.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "core/hook.h"
#include "core/runlog.h"
#include "platform/error_dialog.h"

namespace plenko {
namespace {

hookSlot<ComponentWorkerHooks> hooks;

}  // namespace

void setComponentWorkerHooks(ComponentWorkerHooks h) { hooks.set(std::move(h)); }

void runComponentWorker(App& app, const ComponentSetup& setup, const std::function<void(int status)>& exit) {
  auto log = [&app](const std::string& line) {
    app.emit("component-log", Json(line));
    logf("[组件] %s", line);
  };
  // A total of zero or less goes out as null: with total 0 the payload is {"downloaded": 512,
  // "total": null}.
  auto progress = [&app](int64_t downloaded, int64_t total) {
    app.emit("component-progress",
             Json{{"downloaded", downloaded}, {"total", total > 0 ? Json(total) : Json(nullptr)}});
  };

  Result<FfmpegInfo> info = ensureFFmpegWith(setup, log, progress);
  if (info) {
    // The state is stored before the event, so a page that asks componentStatus on hearing
    // "component-ready" already finds it ready.
    app.setComponent(*info, "");
    app.emit("component-ready", toJson(*info));
    return;
  }
  const std::string msg = info.error().msg;
  app.setComponent(std::nullopt, msg);
  app.emit("component-error", Json(msg));
  showErrorDialog("组件错误", msg);
  if (exit) {
    exit(1);
  } else {
    std::fflush(nullptr);
    std::_Exit(1);  // nothing to save, and no clean-up may run behind the window's back
  }
}

Json App::componentStatus() const {
  std::lock_guard lock(mu);
  return Json{{"ready", ff.has_value()},
              {"info", ff ? toJson(*ff) : Json(nullptr)},
              {"error", componentErr.empty() ? Json(nullptr) : Json(componentErr)}};
}

void App::setComponent(std::optional<FfmpegInfo> info, std::string err) {
  std::lock_guard lock(mu);
  ff = std::move(info);
  componentErr = std::move(err);
}

std::optional<FfmpegInfo> App::ffmpegInfo() const {
  std::lock_guard lock(mu);
  return ff;
}

void App::startComponent() {
  static std::once_flag once;
  std::call_once(once, [this] {
    ComponentWorkerHooks h = hooks.get();
    std::lock_guard lock(componentMu);
    componentWorker =
        std::thread([this, h] { runComponentWorker(*this, h.setup ? h.setup() : defaultComponentSetup(), h.exit); });
  });
}

void App::joinComponentWorker() {
  std::thread worker;
  {
    std::lock_guard lock(componentMu);
    // The thread is moved out under the lock and joined outside it, so the lock is not held for
    // the whole wait. A second call finds an empty thread and returns.
    worker = std::move(componentWorker);
  }
  if (worker.joinable()) worker.join();
}

}  // namespace plenko

// The update download as the page starts it: progress events and plain failure messages.
#include <mutex>

#include "core/runlog.h"
#include "host/app.h"
#include "update/check.h"

namespace plenko {

Result<std::string> App::runUpdate() { return runUpdate(updateEndpoints()); }

updateEnv App::updateEndpoints() const { return updates.get(); }
void App::setUpdateEndpoints(updateEnv env) { updates.set(std::move(env)); }

Result<std::string> App::runUpdate(const updateEnv& env) {
  // Downloads share the part file: a second one waits until the first has finished with it.
  static std::mutex oneAtATime;
  std::lock_guard lock(oneAtATime);
  auto r = runUpdateInner(env, [this](int64_t written, int64_t announced) {
    emit("update-progress", Json{{"downloaded", written}, {"total", announced > 0 ? Json(announced) : Json(nullptr)}});
  });
  if (!r) {
    logf("[升级] 下载失败明细：%s", r.error().msg);
    return fail(Error{userError(r.error())});
  }
  return r;
}

}  // namespace plenko

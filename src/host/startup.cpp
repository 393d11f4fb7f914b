#include "core/paths.h"
#include "core/runlog.h"
#include "core/version.h"
#include "host/app.h"
#include "plenko/config.h"

namespace plenko {

std::unique_ptr<App> newApp() { return std::make_unique<App>(); }

void App::initPaths() const {
  // tempRoot creates the folder (or falls back to the system's); a failure is not ours to report.
  (void)tempRoot();
  logf("启动 %s v%s，运行目录 %s", config::kProductName, currentVersion(), exeDir());
}

}  // namespace plenko

#include <unistd.h>

#include <climits>

#include "core/paths.h"
#include "core/util.h"
#include "core/version.h"
#include "host/app.h"
#include "host/appinfo.h"
#include "plenko/config.h"

namespace plenko {

std::string runningProgramPath() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf);
  return n > 0 && size_t(n) < sizeof buf ? std::string(buf, size_t(n)) : std::string();
}

std::string defaultMusicDirFor(std::string_view programDir) {
  std::string music = joinPath(programDir, "music");
  return isDir(music) ? music : std::string();
}

Json App::appInfo() const {
  std::string exePath = runningProgramPath();
  std::string music = defaultMusicDirFor(exeDir());
  return Json{
      {"version", currentVersion()},
      {"exeDir", exeDir()},
      {"tempDir", tempRoot()},
      {"dataDir", dataDir()},
      {"settingsFile", settingsFile()},
      {"defaultMusicDir", music},
      {"soft_name", config::kProductName},
      {"exe_path", exePath},
      {"exe_dir", exeDir()},
      {"help_url", ""},
  };
}

}  // namespace plenko

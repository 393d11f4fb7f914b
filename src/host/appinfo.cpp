/*
 * Builds the "app_info" answer from the path helpers, the version and the configured product name.
 * The default music folder is the program folder's "music" subfolder, or "" when there is none.
 */
#include <unistd.h>

#include <climits>

#include "core/fileio.h"
#include "core/paths.h"
#include "core/util.h"
#include "core/version.h"
#include "host/app.h"
#include "host/appinfo.h"
#include "plenko/config.h"

namespace plenko {

std::string defaultMusicDirFor(std::string_view programDir) {
  std::string music = joinPath(programDir, "music");
  return isDir(music) ? music : std::string();
}

Json App::appInfo() const {
  std::string exePath = programPath();
  // When the program folder has no "music" folder, defaultMusicDir goes out as "".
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

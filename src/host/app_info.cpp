// The "app_info" command: the running version, the program's folders and files, the default
// music folder and the product name.
#include "host/app_info.h"

#include "core/paths.h"
#include "core/util.h"
#include "core/version.h"
#include "host/app.h"
#include "plenko/config.h"

namespace plenko {

std::string defaultMusicDirFor(std::string_view programDir) {
  std::string music = joinPath(programDir, "music");
  return isDir(music) ? music : std::string();
}

Json App::appInfo() const {
  // The program file the user keeps: the AppImage when the program runs from one.
  const std::string& exePath = ownProgramFile();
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

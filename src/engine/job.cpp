#include "engine/job.h"

#include <filesystem>

#include "core/format.h"
#include "core/paths.h"
#include "core/runlog.h"
#include "core/util.h"

namespace plenko {

namespace fs = std::filesystem;

bool isJobFolderName(std::string_view name) {
  size_t k = name.rfind('_');
  if (k == std::string_view::npos || k == 0 || k + 1 == name.size()) return false;
  for (char c : name.substr(0, k)) {
    if (c < 'a' || c > 'z') return false;
  }
  for (char c : name.substr(k + 1)) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

void cleanupTempIn(const std::string& root) {
  std::error_code ec;
  fs::directory_iterator it(root, ec);
  if (ec) return;
  int deleted = 0;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::directory_entry& e = *it;
    std::error_code tc;
    // A link is never a job folder: the sweep must not reach through it.
    if (!e.is_directory(tc) || e.is_symlink(tc)) continue;
    if (!isJobFolderName(e.path().filename().string())) continue;
    std::error_code rc;
    fs::remove_all(e.path(), rc);
    if (!rc) ++deleted;
  }
  if (deleted > 0) logf("[清理] 已删除 %d 个临时文件夹", deleted);
}

void cleanupTemp() { cleanupTempIn(tempRoot()); }

std::string createTempSubdirIn(const std::string& root, std::string_view prefix) {
  std::string dir = joinPath(root, strf("%s_%d", prefix, nowUnixMicro()));
  (void)makeDirs(dir);
  return dir;
}

std::string createTempSubdir(std::string_view prefix) { return createTempSubdirIn(tempRoot(), prefix); }

}  // namespace plenko

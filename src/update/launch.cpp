/*
 * Starts a downloaded program file only when its extension matches and it lies inside the program
 * folder. It can also show any path in the file manager.
 */
#include "update/launch.h"

#include <filesystem>

#include "core/paths.h"
#include "core/process.h"
#include "core/util.h"
#include "platform/desktop.h"
#include "plenko/config.h"
#include "update/filename.h"
#include "update/fold.h"

namespace plenko {

Result<void> launchUpdate(const std::string& path) { return launchUpdateIn(path, exeDir()); }

Result<void> launchUpdateIn(const std::string& path, const std::string& programDir) {
  const std::string p(trimSpace(path));
  if (p.empty()) return fail("路径为空");
  // The extension comparison ignores case.
  if (!equalFold(dottedExt(p), config::kProgramExt)) return fail("只允许启动程序文件");

  std::error_code ec;
  std::string dir = programDir;
  // When the folder cannot be made absolute, it is used as given.
  if (auto abs = std::filesystem::absolute(dir, ec); !ec) dir = abs.string();
  auto abs = std::filesystem::absolute(p, ec);
  if (ec) return fail("文件无法访问");
  const std::string file = cleanPath(abs.string());

  const std::string rel = std::filesystem::path(file).lexically_relative(cleanPath(dir)).string();
  // An empty relative path or one starting with ".." means the file lies outside the folder.
  if (rel.empty() || rel.starts_with("..")) return fail("只允许启动本程序目录下的文件");
  return startFileHidden(file, {});
}

Result<void> revealUpdate(const std::string& path) {
  const std::string p(trimSpace(path));
  if (p.empty()) return fail("路径为空");
  if (auto r = showItemInFolder(p); !r) return fail("打开资源管理器失败：%v", r.error());
  return {};
}

}  // namespace plenko

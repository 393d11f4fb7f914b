#include "update/launch.h"

#include <filesystem>

#include "core/paths.h"
#include "core/process.h"
#include "core/util.h"
#include "plenko/config.h"
#include "update/filename.h"
#include "update/fold.h"

namespace plenko {

Result<void> launchUpdate(const std::string& path) { return launchUpdateIn(path, exeDir()); }

Result<void> launchUpdateIn(const std::string& path, const std::string& programDir) {
  const std::string p(trimSpace(path));
  if (p.empty()) return fail("路径为空");
  if (!equalFold(extOf(p), config::kProgramExt)) return fail("只允许启动程序文件");

  std::error_code ec;
  std::string dir = programDir;
  if (auto abs = std::filesystem::absolute(dir, ec); !ec) dir = abs.string();
  auto abs = std::filesystem::absolute(p, ec);
  if (ec) return fail("文件无法访问");
  const std::string file = cleanPath(abs.string());

  const std::string rel = std::filesystem::path(file).lexically_relative(cleanPath(dir)).string();
  if (rel.empty() || rel.starts_with("..")) return fail("只允许启动本程序目录下的文件");
  return startHidden(file, {});
}

std::string fileURI(std::string_view absPath) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string uri = "file://";
  for (unsigned char c : absPath) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~' || c == '/') {
      uri += static_cast<char>(c);
    } else {
      uri += '%';
      uri += hex[c >> 4];
      uri += hex[c & 15];
    }
  }
  return uri;
}

namespace {

// The freedesktop file-manager call that opens a folder with one file selected.
bool showItemOverDBus(const std::string& file) {
  SpawnSpec spec;
  spec.program = "gdbus";
  spec.args = {"call", "--session", "--timeout", "5",
               "--dest", "org.freedesktop.FileManager1",
               "--object-path", "/org/freedesktop/FileManager1",
               "--method", "org.freedesktop.FileManager1.ShowItems",
               "['" + fileURI(file) + "']", "''"};
  auto child = spawnProcess(spec);
  return child && child->wait() == 0;
}

}  // namespace

Result<void> revealUpdate(const std::string& path) {
  const std::string p(trimSpace(path));
  if (p.empty()) return fail("路径为空");
  std::error_code ec;
  auto abs = std::filesystem::absolute(p, ec);
  const std::string file = cleanPath(ec ? p : abs.string());
  if (showItemOverDBus(file)) return {};
  if (auto r = startHidden("xdg-open", {dirName(file)}); !r) return fail("打开资源管理器失败：%v", r.error());
  return {};
}

}  // namespace plenko

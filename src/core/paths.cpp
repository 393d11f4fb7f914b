#include "core/paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <vector>

#include "core/fileio.h"

namespace plenko {

std::string cleanPath(std::string_view p) {
  if (p.empty()) return ".";
  const bool rooted = p[0] == '/';
  std::vector<std::string_view> parts;
  size_t i = 0;
  while (i < p.size()) {
    size_t j = p.find('/', i);
    if (j == std::string_view::npos) j = p.size();
    std::string_view e = p.substr(i, j - i);
    i = j + 1;
    if (e.empty() || e == ".") continue;
    if (e == "..") {
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(e);
      }
      continue;
    }
    parts.push_back(e);
  }
  std::string out = rooted ? "/" : "";
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k) out += '/';
    out += parts[k];
  }
  return out.empty() ? "." : out;
}

std::string joinPath(std::initializer_list<std::string_view> parts) {
  std::string joined;
  for (auto part : parts) {
    if (part.empty()) continue;
    if (!joined.empty()) joined += '/';
    joined += part;
  }
  return joined.empty() ? std::string() : cleanPath(joined);
}

std::string dirName(std::string_view p) {
  size_t k = p.rfind('/');
  if (k == std::string_view::npos) return ".";
  return cleanPath(p.substr(0, k + 1));
}

std::string baseName(std::string_view p) {
  while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
  size_t k = p.rfind('/');
  if (k == std::string_view::npos || p.size() == 1) return std::string(p.empty() ? "." : p);
  return std::string(p.substr(k + 1));
}

const std::string& exeDir() {
  static const std::string dir = [] {
    std::string exe = programPath();
    if (exe.empty()) return std::string(".");
    std::error_code ec;
    auto abs = std::filesystem::absolute(exe, ec);
    if (!ec) exe = abs.string();
    return dirName(exe);
  }();
  return dir;
}

Result<void> makeDirs(std::string_view path) {
  std::string p = cleanPath(path);
  auto failed = [](const std::string& folder, int err) { return fail("mkdir %s: %s", folder, std::strerror(err)); };
  struct stat st {};
  if (::stat(p.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? Result<void>() : failed(p, ENOTDIR);
  // Create each missing element from the top down.
  for (size_t k = 1; k <= p.size(); ++k) {
    if (k < p.size() && p[k] != '/') continue;
    std::string part = p.substr(0, k);
    if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return failed(part, errno);
  }
  if (::stat(p.c_str(), &st) != 0) return failed(p, errno);
  if (!S_ISDIR(st.st_mode)) return failed(p, ENOTDIR);
  return {};
}

std::string tempRootFor(std::string_view programDir) {
  std::string p = joinPath(programDir, "temp");
  if (makeDirs(p)) return p;
  std::error_code ec;
  auto sys = std::filesystem::temp_directory_path(ec);
  std::string q = joinPath(ec ? std::string("/tmp") : sys.string(), "plenko_temp");
  (void)makeDirs(q);
  return q;
}

std::string tempRoot() { return tempRootFor(exeDir()); }
std::string dataDir() { return joinPath(exeDir(), "data"); }
std::string settingsFile() { return joinPath(dataDir(), "plenko.json"); }

}  // namespace plenko

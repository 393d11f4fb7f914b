#include "core/paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <vector>

#include "core/fdio.h"
#include "core/fileio.h"
#include "core/format.h"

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

namespace {

// The path made absolute against the working folder (as it is when that fails), cleaned.
std::string absoluteClean(const std::string& p) {
  std::error_code ec;
  auto abs = std::filesystem::absolute(p, ec);
  return cleanPath(ec ? p : abs.string());
}

// Whether `file` lies below the folder `dir` (both absolute and clean).
bool liesInside(const std::string& file, const std::string& dir) {
  if (dir == "/") return file.size() > 1 && file[0] == '/';
  return file.size() > dir.size() + 1 && file.starts_with(dir) && file[dir.size()] == '/';
}

}  // namespace

std::string resolvedPath(std::string_view p) {
  // Not cleaned first: ".." after a link leads where the system takes it, not where the text does.
  std::error_code ec;
  auto abs = std::filesystem::absolute(p, ec);
  if (!ec) abs = std::filesystem::weakly_canonical(abs, ec);
  return ec ? absoluteClean(std::string(p)) : cleanPath(abs.string());
}

bool liesAtOrBelow(std::string_view path, std::string_view dir) {
  const std::string file = resolvedPath(path);
  const std::string folder = resolvedPath(dir);
  return file == folder || liesInside(file, folder);
}

std::string ownProgramFileFrom(const std::string& exe, const char* appImage, const char* appDir) {
  if (exe.empty() || !appImage || !*appImage || !appDir || !*appDir) return exe;
  struct stat st {};
  if (::stat(appImage, &st) != 0 || !S_ISREG(st.st_mode)) return exe;
  // The system names the program file with every link resolved: so must the mount's folder be.
  const std::string file = absoluteClean(exe);
  std::string mount = absoluteClean(appDir);
  std::error_code ec;
  if (auto real = std::filesystem::canonical(mount, ec); !ec) mount = real.string();
  if (!liesInside(file, mount)) return exe;
  return absoluteClean(appImage);
}

const std::string& ownProgramFile() {
  static const std::string file = ownProgramFileFrom(programPath(), std::getenv("APPIMAGE"), std::getenv("APPDIR"));
  return file;
}

const std::string& exeDir() {
  static const std::string dir = [] {
    const std::string& file = ownProgramFile();
    return file.empty() ? std::string(".") : dirName(absoluteClean(file));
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

namespace {

std::string systemTemp() {
  std::error_code ec;
  auto sys = std::filesystem::temp_directory_path(ec);
  return ec ? std::string("/tmp") : sys.string();
}

// Whether `dir` is a folder of this user's that no one else may write. It is opened without
// following a link and looked at through that descriptor, so what is judged is what is there.
// A folder of ours that others may still read or enter is closed to them.
bool isOwnPrivateFolder(const std::string& dir) {
  ownedFd fd{::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
  struct stat st {};
  if (!fd || ::fstat(fd.get(), &st) != 0) return false;
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return false;
  return (st.st_mode & 07777) == 0700 || ::fchmod(fd.get(), 0700) == 0;
}

// Creates `dir` (0700) when it is missing, and answers whether it is the user's own.
bool makeOwnPrivateFolder(const std::string& dir) {
  (void)makeDirs(dirName(dir));
  (void)::mkdir(dir.c_str(), 0700);
  return isOwnPrivateFolder(dir);
}

// The temp root of a program whose own folder takes none: "plenko_temp-<uid>" in the system temp
// folder. Another user may have made that name first (a link into a folder of ours, a folder of
// theirs, one anybody may write): then a fresh folder of our own stands in for it, for the rest
// of the process. Empty when none can be made.
std::string userTempRoot() {
  const std::string mine = joinPath(systemTemp(), strf("plenko_temp-%d", static_cast<long>(::geteuid())));
  static std::mutex lock;
  static std::string fresh;
  std::lock_guard held(lock);
  if (fresh.empty() && makeOwnPrivateFolder(mine)) return mine;
  if (!fresh.empty() && makeOwnPrivateFolder(fresh)) return fresh;
  (void)makeDirs(dirName(mine));
  std::string made = mine + "-XXXXXX";
  if (::mkdtemp(made.data()) == nullptr) return "";
  fresh = made;
  return fresh;
}

// Whether this user may make folders and files in `dir`. A folder that merely exists is not
// enough: one of another user's (a first start by root, a package) or on a read-only mount takes
// no job folder.
bool canMakeEntriesIn(const std::string& dir) {
  return ::faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

}  // namespace

std::string tempRootFor(std::string_view programDir) {
  std::string p = joinPath(programDir, "temp");
  if (makeDirs(p) && canMakeEntriesIn(p)) return p;
  std::string q = userTempRoot();
  return q.empty() ? p : q;
}

std::string tempRoot() { return tempRootFor(exeDir()); }
std::string dataDir() { return joinPath(exeDir(), "data"); }
std::string settingsFile() { return joinPath(dataDir(), "plenko.json"); }

}  // namespace plenko

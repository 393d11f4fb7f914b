#include "core/settings.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <atomic>
#include <mutex>

#include "core/fdio.h"
#include "core/paths.h"

namespace plenko {

std::optional<std::string> readFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string data;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    data.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return data;
}

std::string writeFileAtomic(const std::string& path, std::string_view bytes, unsigned mode) {
  // Unique per process and call, so that two writers never share a temporary file.
  static std::atomic<uint64_t> serial{0};
  std::string tmp = path + strf(".%d.%d.tmp", static_cast<int64_t>(::getpid()), serial.fetch_add(1));
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return pathError("open", path);
  if (!writeAll(fd, bytes)) {
    std::string err = pathError("write", path);
    ::close(fd);
    ::unlink(tmp.c_str());
    return err;
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    std::string err = pathError("write", path);
    ::unlink(tmp.c_str());
    return err;
  }
  if (std::rename(tmp.c_str(), path.c_str()) != 0) {
    std::string err = pathError("rename", path);
    ::unlink(tmp.c_str());
    return err;
  }
  return "";
}

Json loadSettingsFrom(const std::string& path) {
  auto bytes = readFile(path);
  if (!bytes) return nullptr;
  auto obj = parseJSONObject(*bytes);
  return obj ? std::move(*obj) : Json(nullptr);
}

Result<void> saveSettingsTo(const std::string& path, const Json& settings) {
  static std::mutex saveLock;  // overlapping saves land one after the other
  const Json& obj = settings.is_null() ? Json::object() : settings;
  if (std::string err = makeDirs(dirName(path)); !err.empty()) return fail("创建配置目录失败: %v", err);
  std::string bytes = dumpJSON(obj, 2);
  std::lock_guard lock(saveLock);
  if (std::string err = writeFileAtomic(path, bytes); !err.empty()) return fail("保存设置失败: %v", err);
  return {};
}

Json loadSettings() { return loadSettingsFrom(settingsFile()); }
Result<void> saveSettings(const Json& settings) { return saveSettingsTo(settingsFile(), settings); }

}  // namespace plenko

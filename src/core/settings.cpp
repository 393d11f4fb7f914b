/*
 * Reads and stores the settings object as JSON. The no-argument pair only passes settingsFile() to
 * the pair that takes a path.
 */
#include "core/settings.h"

#include <mutex>

#include "core/fileio.h"
#include "core/format.h"
#include "core/paths.h"

namespace plenko {

Json loadSettingsFrom(const std::string& path) {
  auto bytes = readFile(path);
  if (!bytes) return nullptr;
  auto obj = parseJSONObject(*bytes);
  // A readable file whose text is not a JSON object also gives null, so callers see it exactly
  // like a missing file.
  return obj ? std::move(*obj) : Json(nullptr);
}

Result<void> saveSettingsTo(const std::string& path, const Json& settings) {
  static std::mutex saveLock;  // overlapping saves land one after the other
  const Json& obj = settings.is_null() ? Json::object() : settings;
  // The folder is made and the text serialised before the lock is taken; only the atomic write
  // itself is serialised.
  if (auto made = makeDirs(dirName(path)); !made) return fail("创建配置目录失败: %v", made.error());
  std::string bytes = dumpJSON(obj, 2);
  std::lock_guard lock(saveLock);
  if (auto w = writeFileAtomic(path, bytes); !w) return fail("保存设置失败: %v", w.error());
  return {};
}

Json loadSettings() { return loadSettingsFrom(settingsFile()); }
Result<void> saveSettings(const Json& settings) { return saveSettingsTo(settingsFile(), settings); }

}  // namespace plenko

/*
 * Keeps named string values in one JSON file: each read parses the whole file afresh, and a write
 * reads, updates and atomically rewrites it under a process-wide mutex.
 */
#include "platform/registry.h"

#include <cstdlib>
#include <mutex>

#include "core/fileio.h"
#include "core/jsonx.h"
#include "core/paths.h"

namespace plenko {

std::string registryFile() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  std::string base;
  if (xdg && *xdg) {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    // With neither XDG_CONFIG_HOME nor HOME set, the store lands under ./.config relative to the
    // working directory.
    base = joinPath(home && *home ? home : ".", ".config");
  }
  return joinPath(base, "zelkorsoft", "registry.json");
}

static Json readStore(const std::string& path) {
  auto bytes = readFile(path);
  if (!bytes) return Json::object();
  auto obj = parseJSONObject(*bytes);
  // An unreadable file or non-object content reads as an empty store, so a write then starts a
  // fresh object.
  return obj ? std::move(*obj) : Json::object();
}

std::string readRegistryValue(std::string_view name) {
  Json store = readStore(registryFile());
  auto it = store.find(std::string(name));
  if (it == store.end() || !it->is_string()) return "";
  return it->get<std::string>();
}

Result<void> writeRegistryValue(std::string_view name, std::string_view value) {
  static std::mutex mu;
  std::lock_guard lock(mu);
  std::string path = registryFile();
  if (auto made = makeDirs(dirName(path)); !made) return fail("写入注册表失败: %v", made.error());
  Json store = readStore(path);
  store[std::string(name)] = std::string(value);
  if (auto w = writeFileAtomic(path, dumpJSON(store, 2)); !w) return fail("写入注册表失败: %v", w.error());
  return {};
}

}  // namespace plenko

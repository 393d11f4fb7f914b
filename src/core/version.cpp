/*
 * Derives the shown version from config::kVersion.
 */
#include "core/version.h"

#include "plenko/config.h"

namespace plenko {

std::string shortVersion(std::string_view v) {
  if (v.size() >= 2 && v.ends_with(".0")) v.remove_suffix(2);
  return std::string(v);
}

const std::string& currentVersion() {
  // The string is built on the first call, and the same one is returned from then on.
  static const std::string v = shortVersion(config::kVersion);
  return v;
}

}  // namespace plenko

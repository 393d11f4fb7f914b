#pragma once
// The page's settings object, stored in the settings file.
#include "core/error.h"
#include "core/jsonx.h"

namespace plenko {

// The stored object, or null when the file is missing, unreadable or holds no object.
Json loadSettings();
// Stores the object (null stores {}). Writes a temporary file and renames it over the old one.
Result<void> saveSettings(const Json& settings);

// The same two for a given file (tests).
Json loadSettingsFrom(const std::string& path);
Result<void> saveSettingsTo(const std::string& path, const Json& settings);

}  // namespace plenko

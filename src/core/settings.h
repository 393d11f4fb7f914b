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

// Reads a whole file; nullopt when it cannot be read.
std::optional<std::string> readFile(const std::string& path);
// Writes a whole file through a temporary file in the same folder and a rename.
// Answers the system's error text on failure, "" on success.
std::string writeFileAtomic(const std::string& path, std::string_view bytes, unsigned mode = 0644);

}  // namespace plenko

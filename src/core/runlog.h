#pragma once
// The run log: "run.log" in the temp root, one time-stamped, address-masked line per call; a line
// feed inside a message is written as the two characters "\n".
#include <string>
#include <string_view>

#include "core/format.h"

namespace plenko {

// Rotation threshold: a larger log is moved to "run.log.1" before the next line.
inline constexpr long long kLogRotateBytes = 2097152;

// Appends one line; safe from any thread, never fails.
void logLine(std::string_view message);

template <class... A>
void logf(std::string_view format, const A&... args) {
  logLine(strf(format, args...));
}

// One locked write of a finished line to the log at `path`: rotate, then append.
void appendLogLine(const std::string& path, std::string_view line);
// "YYYY-MM-DD HH:MM:SS" of the local time now.
std::string logTimestamp();

}  // namespace plenko

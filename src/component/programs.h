#pragma once
// The file names of the two programs the component consists of.
#include <array>
#include <string>
#include <string_view>

#include "plenko/config.h"

namespace plenko {

inline constexpr std::array<std::string_view, 2> kProgramStems = {"ffmpeg", "ffprobe"};

inline std::string programName(std::string_view stem) { return std::string(stem) + std::string(config::kExeSuffix); }

// Whether a file of this name is one of the programs.
inline bool isProgramName(std::string_view name) {
  for (std::string_view stem : kProgramStems) {
    if (name == programName(stem)) return true;
  }
  return false;
}

}  // namespace plenko

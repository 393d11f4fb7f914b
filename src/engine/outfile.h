#pragma once
// The final file is written beside the output under a temporary name and renamed over it only
// once complete, so a failed write never touches a file the user already has there.
#include <string>

#include "core/error.h"

namespace plenko {

// A fresh temporary path in the output's folder. It ends in ".mp4" so ffmpeg picks its muxer.
std::string outputTempPath(const std::string& output);

// Flushes the finished temporary file to disk and renames it over the output.
// On failure the temporary file is removed and the output is left as it was.
Result<void> commitOutput(const std::string& temp, const std::string& output);

// Removes a temporary file that will not become the output; a missing file is fine.
void discardTemp(const std::string& temp);

}  // namespace plenko

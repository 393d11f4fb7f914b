#pragma once
// The final file is written beside the output under a temporary name and renamed over it only
// once complete, so a failed write never touches a file the user already has there.
#include <string>

#include "core/error.h"

namespace plenko {

// A fresh temporary path in the output's folder: ".plenko-<random>" followed by the last dot of
// the output's file name and what follows it. ffmpeg picks the container from that part of a
// path, so it picks for the temporary file what it would pick for the output, and refuses the
// one where it would refuse the other. A name without an extension (no dot, or nothing after the
// last one) gets ".mp4": the copy written when there is no music is an MP4 too.
std::string outputTempPath(const std::string& output);

// Flushes the finished temporary file to disk and renames it over the output.
// On failure the temporary file is removed and the output is left as it was.
Result<void> commitOutput(const std::string& temp, const std::string& output);

// Removes a temporary file that will not become the output; a missing file is fine.
void discardTemp(const std::string& temp);

}  // namespace plenko

#pragma once
// The final file at the output path: the video with its music track, or the video alone.
#include <string>

#include "core/error.h"
#include "engine/request.h"

namespace plenko {

// Writes the final file: the video muxed with the music track when the track is an existing
// file, else a copy of the video. The video keeps every frame: a track shorter than the video
// ends in silence. The output is replaced only by a finished file.
Result<void> addAudio(const std::string& video, const std::string& music, const std::string& output,
                      const genContext& ctx);

// Copies a file onto `dest` through a temporary file beside it: an existing `dest` is replaced
// only by a complete copy, and left as it was when the copy fails.
Result<void> copyFile(const std::string& src, const std::string& dest);

}  // namespace plenko

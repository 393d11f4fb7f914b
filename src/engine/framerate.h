#pragma once
// The frame-rate check of the base video.
#include <cstdint>
#include <string>

#include "core/error.h"
#include "engine/request.h"

namespace plenko {

// The video to go on with: `video` itself when its frame rate is `fps` (within 0.01), else
// "video_fps.mp4" re-encoded at `fps` in the temp folder.
Result<std::string> ensureFPS(const std::string& video, int64_t fps, const genContext& ctx, const std::string& tempDir);

}  // namespace plenko

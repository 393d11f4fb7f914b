#pragma once
// The music track: songs of a folder joined and cut to the length of the video.
#include <functional>
#include <string>

#include "core/error.h"
#include "engine/request.h"

namespace plenko {

// The length in seconds of one song, 0 when it cannot be measured.
using DurationProbe = std::function<double(const std::string& song)>;

// Songs of the folder, shuffled and cycled until their lengths reach `target` seconds, joined and
// cut to the target in the job's temp folder: the path of "trimmed_music.mp3", or "" when there is
// no music for any reason. Never fails the job. The songs may differ in codec, sample rate and
// channel count. Each visit of a song measures it with ffprobe.
std::string buildMusic(const std::string& musicDir, double target, const std::string& tempDir, const genContext& ctx);
// The same with every visit measured by `probe`.
std::string buildMusic(const std::string& musicDir, double target, const std::string& tempDir, const genContext& ctx,
                       const DurationProbe& probe);

// The concat-list line of one song: file '<path>', an apostrophe written as '\''.
std::string concatLine(const std::string& songPath);

}  // namespace plenko

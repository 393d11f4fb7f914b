#pragma once
// After the base video: the music track, the frame-rate check and the final file.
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

// The video to go on with: `video` itself when its frame rate is `fps` (within 0.01), else
// "video_fps.mp4" re-encoded at `fps` in the temp folder.
Result<std::string> ensureFPS(const std::string& video, int64_t fps, const genContext& ctx, const std::string& tempDir);

// Writes the final file: the video muxed with the music track when the track is an existing
// file, else a copy of the video. The output is replaced only by a finished file.
Result<void> addAudio(const std::string& video, const std::string& music, const std::string& output,
                      const genContext& ctx);

// Copies a file onto `dest` through a temporary file beside it: an existing `dest` is replaced
// only by a complete copy, and left as it was when the copy fails.
Result<void> copyFile(const std::string& src, const std::string& dest);

}  // namespace plenko

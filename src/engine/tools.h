#pragma once
// Runs of ffmpeg and ffprobe once the base video exists: one prepared ffmpeg command run to
// its end with its outcome logged, and the two ffprobe measurements.
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/process.h"
#include "engine/ffargs.h"
#include "engine/request.h"

namespace plenko {

// Runs the command (program and arguments; its streams are set here) and waits for it.
// Logs "[FFmpeg] <label>", then "  [完成]" or the exit status and the last lines of its error
// output. A run that ended with another status than 0 fails with the kind ExitStatus and that
// status as its code (its message is for the log only: callers put their own in its place); one
// that could not be started or waited for fails with "启动 FFmpeg 失败: %v".
Result<void> runFF(const SpawnRequest& command, const genContext& ctx, std::string_view label);
// The job's ffmpeg with these arguments, for runFF.
SpawnRequest ffmpegCommand(const genContext& ctx, ArgList args);

// The media file's length in seconds; 0 on every failure.
double probeDuration(const std::string& ffprobe, const std::string& media);
// The first video stream's average frame rate; 0 on every failure.
double probeFPS(const std::string& ffprobe, const std::string& video);

// A decimal number as ffprobe prints it: optional sign, digits, optional fraction and exponent.
// None for any other text and for a value outside the double range.
std::optional<double> parseDecimal(std::string_view text);
// "num/den" (den > 0) or one number; 0 otherwise.
double parseRate(std::string_view text);

}  // namespace plenko

#pragma once
// One whole generation job, and the job folders in the temp root.
#include <atomic>
#include <functional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "engine/request.h"

namespace plenko {

// Whether a name is that of a job folder: lower-case letters a-z, an underscore, digits.
bool isJobFolderName(std::string_view name);

// Deletes every job folder directly in the temp root (files stay), and writes the count to the
// run log when any went. A root that cannot be listed is left alone.
void cleanupTemp();
void cleanupTempIn(const std::string& root);

// "<temp root>/<prefix>_<Unix microseconds>", created with its parents; a failure is ignored
// (the steps that write into it report their own).
std::string createTempSubdir(std::string_view prefix);
std::string createTempSubdirIn(const std::string& root, std::string_view prefix);

// Runs one whole job on the calling thread: job folders in the temp root, the base video in the
// request's mode, music, frame-rate check, and the final file at the output path. The callbacks
// and the cancel flag may be absent.
Result<void> generateVideo(const GenParams& p, const FfmpegInfo& ff, LogFn log, ProgressFn progress,
                           const std::atomic<bool>* cancel);

// The job's work inside its temp folder: end picture, base video, music, frame rate, final file.
Result<void> generateInner(const GenParams& p, const genContext& ctx, const std::string& tempDir, bool flip,
                           const std::string& output);

// The work between the job's temp folder and its cleanup: generateInner in the program.
using innerStep = std::function<Result<void>(const GenParams& p, const genContext& ctx, const std::string& tempDir,
                                             bool flip, const std::string& output)>;

// The steps of one job around its inner work, with job folders in `root`: sweep, PDF check,
// output folder, header lines, temp folder, inner work, cleanup, and the closing line.
Result<void> runJobIn(const std::string& root, const GenParams& p, const genContext& ctx, const innerStep& inner);

}  // namespace plenko

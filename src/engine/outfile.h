#pragma once
// The final file is written beside the output under a temporary name and renamed over it only
// once complete, so a failed write never touches a file the user already has there.
#include <string>

#include "core/error.h"
#include "core/fileio.h"

namespace plenko {

// A fresh temporary path in the output's folder: ".plenko-<random>" followed by the last dot of
// the output's file name and what follows it. ffmpeg picks the container from that part of a
// path, so it picks for the temporary file what it would pick for the output, and refuses the
// one where it would refuse the other. A name without an extension (no dot, or nothing after the
// last one) gets ".mp4": the copy written when there is no music is an MP4 too.
std::string outputTempPath(const std::string& output);

// Creates a fresh temporary file beside the output (never one that exists already), open for
// reading and writing, owned by the answer. A failure reads "open <output>: <reason>".
Result<besideFile> createTempBeside(const std::string& output);

// Whether the final file can be written at the output path, told before the work that makes it:
// the output's name must fit its folder's file system (counted in bytes), the path must not name
// a folder, and a temporary file must come into being beside it (it is removed again at once).
// A failure reads as the final write's would, "open <output>: <reason>".
// The output itself is never touched.
Result<void> checkOutputWritable(const std::string& output);

// The job's error for a final file that cannot be written, with the reason `e`.
Error outputWriteError(const Error& e);

// Flushes the finished temporary file `temp` (written by its path) to disk and renames it over
// the output. On failure the temporary file is removed and the output is left as it was; the
// failure reads "<step> <output>: <reason>", the step being open, sync, close or rename.
Result<void> commitOutput(const std::string& temp, const std::string& output);
// The same for a temporary file written through its owner.
Result<void> commitOutput(besideFile file, const std::string& output);

// Removes a temporary file that will not become the output; a missing file is fine.
void discardTemp(const std::string& temp);

}  // namespace plenko

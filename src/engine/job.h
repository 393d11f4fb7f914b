#pragma once
// One whole generation job, and the job folders in the temp root.
//
// The stages of a job, in order. Everything runs on the thread that calls generateVideo (the
// host's job thread) unless a child process is named; each stage hands on what is shown after =>.
//
//   runJobIn            refuse an output in the temp root, sweep old job folders, check the PDF,
//                       that the output is none of the job's inputs, the output folder and that the
//                       output can be written (outfile.h), log the header, create the job's temp
//                       folder "<temp root>/flip_<µs>" or "scroll_<µs>" (or fail)
//                                                                      => GenParams, temp folder
//   loadEndImage        (endimage.h, imagedecode.h) decode the end picture, if enabled
//                                                                      => optional<picture>
//   buildFlip |         (flip.h, scroll.h) render the pages with MuPDF (pdf.h), lay out the frames
//   buildScroll         (timeline.h, transition.h, resample.h) and stream them as RGB24 into one
//                       ffmpeg child (encoder.h)                          => baseVideo
//                       temp: video_no_audio.mp4, ffmpeg_err.log
//   buildMusic          (music.h, mediafiles.h) measure songs with ffprobe children, join and cut them with
//                       ffmpeg children                                   => music track path or ""
//                       temp: music_part_<n>.wav, music_parts.txt, music_list.txt,
//                       full_music.mp3, trimmed_music.mp3
//   ensureFPS           (framerate.h) probe the frame rate; re-encode in an ffmpeg child when it is off
//                                                                      => video path
//                       temp: video_fps.mp4
//   addAudio            (finalfile.h, outfile.h) mux or copy into ".plenko-<random><ext>" beside the
//                       output, then flush and rename it over the output  => the output file
//
// Who deletes what: the stages create their files only inside the job's temp folder, and runJobIn
// deletes that folder whatever the outcome; a job folder left by a crash is swept by the next
// job's runJobIn (cleanupTemp), which spares the folder of a job still running in another
// program (core/folderlock.h). The one file outside it, the temporary beside the output, is renamed over
// the output by commitOutput or removed by discardTemp on any failure.
#include <atomic>
#include <functional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "engine/music.h"
#include "engine/request.h"

namespace plenko {

// Whether a name is that of a job folder: lower-case letters a-z, an underscore, digits.
bool isJobFolderName(std::string_view name);

// Deletes every job folder directly in the temp root (files stay), and writes the count to the
// run log when any went. A root that cannot be listed is left alone.
void cleanupTemp(const std::string& root);

// "<temp root>/<prefix>_<Unix microseconds>", created with its parents. A failure reads
// "mkdir <folder>: <reason>".
Result<std::string> createTempSubdir(const std::string& root, std::string_view prefix);

// Runs one whole job on the calling thread: job folders in the temp root, the base video in the
// request's mode, music, frame-rate check, and the final file at the output path. The callbacks
// and the cancel flag may be absent.
Result<void> generateVideo(const GenParams& p, const FfmpegInfo& ff, LogFn log, ProgressFn progress,
                           const std::atomic<bool>* cancel);

// The job's work inside its temp folder: end picture, base video, music, frame rate, final file.
Result<void> generateInner(const GenParams& p, const genContext& ctx, const std::string& tempDir, bool flip,
                                const std::string& output);

// The work between the job's temp folder and its cleanup: generateInner in the program.
using tempDirWork = std::function<Result<void>(const GenParams& p, const genContext& ctx, const std::string& tempDir,
                                               bool flip, const std::string& output)>;

// generateInner with every visit of a song measured by `probe` in place of ffprobe.
tempDirWork generateInnerMeasuring(DurationProbe probe);

// The steps of one job around its inner work, with job folders in `root`: output outside the
// root, sweep, PDF check, output none of the inputs, output folder, header lines, temp folder,
// inner work, cleanup, and the closing line.
Result<void> runJobIn(const std::string& root, const GenParams& p, const genContext& ctx, const tempDirWork& inner);

}  // namespace plenko

/*
 * Runs ffmpeg and ffprobe from /usr/bin as child processes with stdin null and stdout and stderr
 * captured. The makers build media from lavfi sources and fail the test when ffmpeg exits nonzero.
 * The probers parse ffprobe's bare values or key=value lines into strings and numbers, falling
 * back to empty or zero when ffprobe prints nothing.
 */
#include "support/media.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "core/format.h"
#include "core/process.h"
#include "core/util.h"

namespace plenko::testing {
namespace {

struct Outcome {
  // Starts at 1, so a spawn that fails reads as a failure to callers that check the status.
  uint32_t status = 1;
  std::string out, err;
};

Outcome run(const std::string& program, const std::vector<std::string>& args) {
  Outcome o;
  auto child = spawnProcess({program, args, Stdio::null(), Stdio::pipe(), Stdio::pipe()});
  if (!child) {
    o.err = child.error().msg;
    return o;
  }
  // Both streams are gathered before wait, so the exit status is only taken after the output has
  // been collected.
  child->drain([&](std::string_view s) { o.out.append(s); }, [&](std::string_view s) { o.err.append(s); });
  o.status = child->wait();
  return o;
}

void runFFmpeg(const std::vector<std::string>& args) {
  // "-v error" keeps stderr to real errors, which become the assertion message; "-y" overwrites an
  // existing output file.
  std::vector<std::string> all = {"-v", "error", "-y"};
  all.insert(all.end(), args.begin(), args.end());
  Outcome o = run("/usr/bin/ffmpeg", all);
  // ASSERT in a void helper returns only from this helper; the calling test goes on unless it
  // checks for a fatal failure.
  ASSERT_EQ(o.status, 0u) << o.err;
}

std::string probe(const std::vector<std::string>& args) {
  // Only stdout is used, trimmed so a trailing newline stays out of names and numbers; a failed
  // run gives "".
  return std::string(trimSpace(run("/usr/bin/ffprobe", args).out));
}

}  // namespace

void makeTone(const std::string& path, double seconds) {
  // %g prints seconds without trailing zeros: 1.5 gives duration=1.5, 2 gives duration=2.
  runFFmpeg({"-f", "lavfi", "-i", strf("sine=frequency=440:sample_rate=44100:duration=%g", seconds), path});
}

void makeTone(const std::string& path, double seconds, const std::vector<std::string>& encode) {
  std::vector<std::string> args = {"-f", "lavfi", "-i",
                                   strf("sine=frequency=440:sample_rate=44100:duration=%g", seconds)};
  // Placed after the input and before the output path, where ffmpeg takes them as output options.
  args.insert(args.end(), encode.begin(), encode.end());
  args.push_back(path);
  runFFmpeg(args);
}

void makeClip(const std::string& path, double seconds, int fps, int width, int height) {
  runFFmpeg({"-f", "lavfi", "-i", strf("testsrc=size=%dx%d:rate=%d:duration=%g", width, height, fps, seconds),
             "-c:v", "libx264", "-pix_fmt", "yuv420p", "-preset", "ultrafast", path});
}

double mediaDuration(const std::string& path) {
  // nokey=1 prints the bare value, for example 2.000000, with no "duration=" before it.
  std::string out = probe({"-v", "error", "-show_entries", "format=duration", "-of",
                           "default=noprint_wrappers=1:nokey=1", path});
  try {
    // Empty output or "N/A" makes stod throw, which gives 0.
    return std::stod(out);
  } catch (...) {
    return 0;
  }
}

std::string streamCodec(const std::string& path, const std::string& kind) {
  // kind + ":0" picks the first stream of that kind, for example "a:0"; with no such stream
  // ffprobe prints nothing and the result is "".
  return probe({"-v", "error", "-select_streams", kind + ":0", "-show_entries", "stream=codec_name", "-of",
                "default=noprint_wrappers=1:nokey=1", path});
}

VideoInfo probeVideo(const std::string& path) {
  // -count_frames decodes the whole stream so nb_read_frames is a real count; without nokey each
  // line reads key=value.
  const std::string out = run("/usr/bin/ffprobe", {"-v", "error", "-count_frames", "-select_streams", "v:0",
                                                   "-show_entries",
                                                   "stream=codec_name,pix_fmt,width,height,nb_read_frames,r_frame_rate",
                                                   "-of", "default=noprint_wrappers=1", path})
                              .out;
  VideoInfo v;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string k = line.substr(0, eq), val = line.substr(eq + 1);
    if (k == "codec_name") v.codec = val;
    else if (k == "pix_fmt") v.pixFmt = val;
    else if (k == "r_frame_rate") v.rate = val;
    else if (k == "width") v.width = std::stoi(val);
    else if (k == "height") v.height = std::stoi(val);
    else if (k == "nb_read_frames") v.frames = std::stol(val);
  }
  return v;
}

StreamInfo probeStream(const std::string& path, const std::string& kind) {
  const std::string out = run("/usr/bin/ffprobe", {"-v", "error", "-select_streams", kind + ":0", "-show_entries",
                                                   "stream=duration,sample_rate", "-of", "default=noprint_wrappers=1",
                                                   path})
                              .out;
  StreamInfo s;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string k = line.substr(0, eq), val = line.substr(eq + 1);
    // The try covers one line at a time, so a duration of "N/A" leaves seconds at 0 without losing
    // the sample_rate line.
    try {
      if (k == "duration") s.seconds = std::stod(val);
      else if (k == "sample_rate") s.sampleRate = std::stoi(val);
    } catch (...) {  // "N/A"
    }
  }
  return s;
}

std::string containerName(const std::string& path) {
  // ffprobe names every format the demuxer answers to, comma separated, for example
  // "matroska,webm".
  return probe({"-v", "error", "-show_entries", "format=format_name", "-of", "default=noprint_wrappers=1:nokey=1",
                path});
}

}  // namespace plenko::testing

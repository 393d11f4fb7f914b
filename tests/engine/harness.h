#pragma once
// Shared pieces of the engine tests: the stand-in encoder, job contexts that record what they
// are sent, and what ffprobe reads back from a video.
#include <atomic>
#include <string>
#include <tuple>
#include <vector>

#include "core/paths.h"
#include "core/process.h"
#include "core/settings.h"
#include "engine/request.h"
#include "support/tempdir.h"

namespace plenko::testing {

inline std::string shellQuote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// A program path that behaves as the encoder, with the stand-in's own options
// ("--fake-fail-after", "--fake-exit", "--fake-stderr") in front of ffmpeg's arguments.
inline std::string fakeEncoder(const TempDir& dir, const std::vector<std::string>& opts = {}) {
  std::string cmd = "exec " + shellQuote(PLENKO_FAKE_ENCODER);
  for (const auto& o : opts) cmd += " " + shellQuote(o);
  return writeScript(dir / "fake_ffmpeg", cmd + " \"$@\"\n");
}

// A job context that keeps every log line and progress call.
struct Recorder {
  std::vector<std::string> lines;
  std::vector<std::tuple<uint64_t, uint64_t, std::string>> progress;
  std::atomic<bool> cancel{false};

  genContext ctx(const std::string& ffmpeg = "/usr/bin/ffmpeg", const std::string& ffprobe = "/usr/bin/ffprobe") {
    genContext c;
    c.ff.Ffmpeg = ffmpeg;
    c.ff.Ffprobe = ffprobe;
    c.log = [this](const std::string& l) { lines.push_back(l); };
    c.progress = [this](uint64_t cur, uint64_t total, const std::string& m) { progress.emplace_back(cur, total, m); };
    c.cancel = &cancel;
    return c;
  }
};

// Runs a program to its end and answers its standard output.
inline std::string captureOutput(const std::string& program, const std::vector<std::string>& args) {
  auto child = spawnProcess({program, args, Stdio::null(), Stdio::pipe(), Stdio::null()});
  if (!child) return {};
  std::string out;
  child->drain([&](std::string_view s) { out.append(s); }, {});
  child->wait();
  return out;
}

// The first video stream of a file as ffprobe reads it back (frames counted by decoding).
struct VideoInfo {
  std::string codec, pixFmt, rate;
  int width = 0, height = 0;
  long frames = 0;
};
inline VideoInfo probeVideo(const std::string& path) {
  std::string out = captureOutput("/usr/bin/ffprobe",
                                  {"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                                   "stream=codec_name,pix_fmt,width,height,nb_read_frames,r_frame_rate", "-of",
                                   "default=noprint_wrappers=1", path});
  VideoInfo v;
  size_t pos = 0;
  while (pos < out.size()) {
    size_t nl = out.find('\n', pos);
    if (nl == std::string::npos) nl = out.size();
    std::string line = out.substr(pos, nl - pos);
    pos = nl + 1;
    auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string k = line.substr(0, eq), val = line.substr(eq + 1);
    if (k == "codec_name") v.codec = val;
    else if (k == "pix_fmt") v.pixFmt = val;
    else if (k == "r_frame_rate") v.rate = val;
    else if (k == "width") v.width = std::stoi(val);
    else if (k == "height") v.height = std::stoi(val);
    else if (k == "nb_read_frames") v.frames = std::stol(val);
  }
  return v;
}

}  // namespace plenko::testing

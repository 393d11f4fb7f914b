#pragma once
// Shared pieces of the engine tests: the stand-in encoder and job contexts that record what they
// are sent.
#include <atomic>
#include <string>
#include <tuple>
#include <vector>

#include "core/paths.h"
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

}  // namespace plenko::testing

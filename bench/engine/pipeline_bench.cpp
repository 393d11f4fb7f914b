// Whole page-flip and scroll runs on a 20-page PDF at 1080p frame sizes, each beside ffmpeg
// encoding the very same frames from a raw file: the encoder's own ceiling on this machine.
// "ratio" = our run ÷ ffmpeg alone; the pipe costs little when it is close to 1.
// "ratio_to_pipe" = our run ÷ ffmpeg fed the same frames through the same pipe by a plain loop:
// what rendering and frame making add on top of the pipe.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>

#include "core/process.h"
#include "engine/encoder.h"
#include "engine/ffargs.h"
#include "engine/flip.h"
#include "engine/scroll.h"
#include "support/pdfmaker.h"
#include "support/tempdir.h"

namespace plenko {
namespace {

using clock_ = std::chrono::steady_clock;

// 20 pages of 1920 × 1080 pt, rendered at 72 DPI: 1920 × 1080 frames.
struct fixture {
  testing::TempDir dir;
  std::string pdf = dir / "doc.pdf";
  std::string capture = dir / "capture";  // the stand-in encoder: copies the raw frames to a file
  fixture() {
    std::vector<testing::pdfPageSpec> pages;
    for (int i = 0; i < 20; ++i) {
      pages.push_back({1920, 1080, uint8_t(40 + i * 9), uint8_t(200 - i * 7), uint8_t(90 + i * 5)});
    }
    testing::writePDF(pdf, pages);
    std::ofstream(capture) << "#!/bin/sh\nexec '" PLENKO_FAKE_ENCODER "' \"$@\"\n";
    ::chmod(capture.c_str(), 0755);
  }
};

fixture& shared() {
  static fixture f;
  return f;
}

GenParams request(bool scroll) {
  GenParams p;
  p.PDFPath = shared().pdf;
  p.OutputPath = shared().dir / "out.mp4";
  p.DPI = 72;
  p.PageCount = 20;
  p.FPS = 30;
  p.StaySeconds = 0.5;  // 15 frames a page, 5 of them a fade: 300 frames
  p.Transition = "fade";
  p.TransitionSeconds = 0.17;
  p.Mode = scroll ? "scroll" : "";
  p.Speed = 2052;  // 20 520 rows of scroll range in 10 s: 300 frames
  return p;
}

Result<baseVideo> run(bool scroll, const std::string& encoder, const std::string& dir) {
  genContext ctx;
  ctx.ff.Ffmpeg = encoder;
  GenParams p = request(scroll);
  return scroll ? buildScroll(p, ctx, dir, std::nullopt, p.FPS) : buildFlip(p, ctx, dir, std::nullopt, p.FPS);
}

// ffmpeg with the encoder's own argument list, reading the captured frames from a file.
double ffmpegAlone(const std::string& raw, const std::string& out) {
  ArgList args = encoderArgs(1920, 1080, 30, out);
  for (size_t i = 0; i + 1 < args.size(); ++i)
    if (args[i] == "-i") args[i + 1] = raw;
  auto t0 = clock_::now();
  auto child = spawnProcess({"/usr/bin/ffmpeg", args, Stdio::null(), Stdio::null(), Stdio::null()});
  if (!child || child->wait() != 0) return -1;
  return std::chrono::duration<double>(clock_::now() - t0).count();
}

// The same frames fed through a pipe by a plain copy loop, with the encoder pipe's own writer:
// what the pipe itself costs, without any rendering.
double ffmpegFromPipe(const std::string& raw, const std::string& out) {
  std::ifstream in(raw, std::ios::binary);
  std::vector<uint8_t> frame(1920ull * 1080 * 3);
  auto t0 = clock_::now();
  auto w = newRawWriter("/usr/bin/ffmpeg", out, 1920, 1080, 30, "");
  if (!w) return -1;
  while (in.read(reinterpret_cast<char*>(frame.data()), std::streamsize(frame.size()))) {
    if (!w->write(frame)) return -1;
  }
  if (!w->finish()) return -1;
  return std::chrono::duration<double>(clock_::now() - t0).count();
}

void wholeRun(benchmark::State& state, bool scroll) {
  testing::TempDir work;
  // The frames of this run, once, as the encoder would read them.
  auto captured = run(scroll, shared().capture, work.path());
  if (!captured) return state.SkipWithError(captured.error().msg.c_str());
  const std::string raw = work / "frames.rgb";
  std::filesystem::rename(captured->path, raw);

  double ours = 0, alone = 0, piped = 0;
  for (auto _ : state) {
    auto t0 = clock_::now();
    auto v = run(scroll, "/usr/bin/ffmpeg", work.path());
    double t = std::chrono::duration<double>(clock_::now() - t0).count();
    if (!v) return state.SkipWithError(v.error().msg.c_str());
    double a = ffmpegAlone(raw, work / "alone.mp4");
    if (a < 0) return state.SkipWithError("ffmpeg alone failed");
    double b = ffmpegFromPipe(raw, work / "piped.mp4");
    if (b < 0) return state.SkipWithError("ffmpeg through the pipe failed");
    state.SetIterationTime(t);
    ours += t, alone += a, piped += b;
  }
  const double n = double(state.iterations());
  state.counters["ffmpeg_alone_s"] = alone / n;
  state.counters["ffmpeg_from_pipe_s"] = piped / n;
  state.counters["ratio"] = ours / alone;
  state.counters["ratio_to_pipe"] = ours / piped;
  state.counters["frames"] = double(std::filesystem::file_size(raw) / (1920ull * 1080 * 3));
}

BENCHMARK_CAPTURE(wholeRun, flip, false)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(wholeRun, scroll, true)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace plenko

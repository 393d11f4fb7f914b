// How long a cancel takes to end a job whose encoder has stopped reading (SIGSTOP): from the
// moment the flag is set to the job's return, with the encoder killed and the temp folder gone.
// A4 pages at 200 DPI, so page-flip frames go in by splicing; scroll frames of 40 DPI pages go
// in by copying.
#include <benchmark/benchmark.h>
#include <signal.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "engine/job.h"
#include "support/pdfmaker.h"
#include "support/tempdir.h"

namespace plenko {
namespace {

using clock_ = std::chrono::steady_clock;

void cancelStopped(benchmark::State& state, bool scroll, int64_t dpi) {
  testing::TempDir work;
  testing::writePDF(work / "doc.pdf", testing::samePages(3, 595.28f, 841.89f));
  GenParams p;
  p.PDFPath = work / "doc.pdf";
  p.OutputPath = work / "video.mp4";
  p.Mode = scroll ? "scroll" : "";
  p.DPI = dpi;
  p.FPS = 10;
  p.StaySeconds = 60;
  p.Speed = 1;
  int run = 0;
  for (auto _ : state) {
    testing::TempDir root;
    const std::string pidFile = work / ("pid" + std::to_string(run++));
    const std::string ffmpeg = testing::writeScript(
        work / "ffmpeg", "echo $$ > '" + pidFile + ".tmp' && mv '" + pidFile + ".tmp' '" + pidFile +
                             "'\nexec /usr/bin/ffmpeg \"$@\"\n");
    std::atomic<bool> cancel{false};
    genContext ctx;
    ctx.ff.Ffmpeg = ffmpeg;
    ctx.cancel = &cancel;
    auto job = std::async(std::launch::async, [&] { return runJobIn(root.path(), p, ctx, generateInner); });
    if (!testing::waitForFile(pidFile, std::chrono::seconds(60))) return state.SkipWithError("no encoder started");
    ::kill(static_cast<pid_t>(std::stol(testing::slurp(pidFile))), SIGSTOP);
    std::this_thread::sleep_for(std::chrono::seconds(1));  // the writer is then waiting on the full pipe
    const auto t0 = clock_::now();
    cancel = true;
    auto r = job.get();
    state.SetIterationTime(std::chrono::duration<double>(clock_::now() - t0).count());
    if (r || r.error().msg != "已取消") return state.SkipWithError("the job did not end as cancelled");
  }
}

BENCHMARK_CAPTURE(cancelStopped, flip_200dpi_spliced, false, 200)
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(cancelStopped, scroll_40dpi_copied, true, 40)
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(cancelStopped, scroll_200dpi_spliced, true, 200)
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace plenko

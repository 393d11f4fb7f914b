// The engine's per-page and per-frame kernels at the sizes a job meets.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <random>

#include "engine/frame.h"
#include "engine/pdf.h"
#include "engine/transition.h"
#include "support/pdfmaker.h"

namespace plenko {
namespace {

// Fills every byte from a Mersenne Twister with a fixed seed of 42, so each call of the same size
// and kind gives the same picture and runs stay comparable.
picture noise(int w, int h, pixelKind kind) {
  picture p = newPicture(w, h, kind);
  std::mt19937 rng(42);
  for (size_t i = 0; i < p.pix.size(); ++i) p.pix[i] = static_cast<uint8_t>(rng());
  if (kind == pixelKind::RGBA) {
    // For RGBA, each fourth byte from index 3 (the alpha) is forced to 255, so the source is
    // opaque; other kinds keep random bytes throughout.
    for (size_t i = 3; i < p.pix.size(); i += 4) p.pix[i] = 255;
  }
  return p;
}

// An A4 page (595.28 × 841.89 pt) at 200 DPI is about 1654 × 2339 pixels, the source size of the
// a4 fitRGB case below. The file is written once and removed after the loop, so only the render is
// timed.
void BM_RenderA4At200DPI(benchmark::State& state) {
  const std::string path = (std::filesystem::temp_directory_path() / "plenko-bench-a4.pdf").string();
  testing::writePDF(path, {testing::pdfPageSpec{595.28f, 841.89f, 230, 240, 250}});
  for (auto _ : state) {
    auto r = renderPagesEach(path, 200, 1, [](int, int, picture&& p) -> Result<void> {
      // The callback only touches the pixel buffer, so the render cannot be optimised away.
      benchmark::DoNotOptimize(p.pix.data());
      return {};
    });
    if (!r) state.SkipWithError(r.error().msg.c_str());
  }
  std::filesystem::remove(path);
}
BENCHMARK(BM_RenderA4At200DPI)->Unit(benchmark::kMillisecond);

// The noise source is built before the loop, so each iteration times only fitRGB into a dw × dh
// RGB buffer.
void BM_FitRGB(benchmark::State& state, int sw, int sh, pixelKind kind, int dw, int dh) {
  const picture src = noise(sw, sh, kind);
  for (auto _ : state) {
    rgbBytes out = fitRGB(src, {}, dw, dh);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK_CAPTURE(BM_FitRGB, page_1700x2200_to_1274x1650, 1700, 2200, pixelKind::RGBA, 1274, 1650)
    ->Unit(benchmark::kMillisecond);
// The target is one row shorter than the source, so this case measures a near-identity fit.
BENCHMARK_CAPTURE(BM_FitRGB, a4_1654x2339_to_1654x2338, 1654, 2339, pixelKind::RGBA, 1654, 2338)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FitRGB, rgb_picture_1920x1080_to_1700x2200, 1920, 1080, pixelKind::RGB, 1700, 2200)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FitRGB, nrgba_picture_1920x1080_to_1700x2200, 1920, 1080, pixelKind::NRGBA, 1700, 2200)
    ->Unit(benchmark::kMillisecond);

// Both frames are made and converted to RGB bytes once. With `reuse`, the transition writes into
// the same `out` each time; otherwise each iteration gets a new frame.
void BM_Transition(benchmark::State& state, const char* effect, bool reuse) {
  const int W = 1700, H = 2200;
  const rgbBytes a = toRGBBytes(noise(W, H, pixelKind::RGBA)).RGB;
  const rgbBytes b = toRGBBytes(noise(W, H, pixelKind::RGB)).RGB;
  rgbBytes out;
  double t = 0.05;
  for (auto _ : state) {
    if (reuse) {
      makeTransitionInto(out, a, b, W, H, t, effect);
    } else {
      out = makeTransition(a, b, W, H, t, effect);
    }
    benchmark::DoNotOptimize(out.data());
    // t steps 0.05, 0.15, …, 0.95 and then, since 0.95 > 0.9, back to 0.05, so every iteration
    // sees a different point of the effect.
    t = t > 0.9 ? 0.05 : t + 0.1;
  }
  // Throughput counts one input frame, a.size() bytes, per iteration.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(a.size()));
}
BENCHMARK_CAPTURE(BM_Transition, fade_into_buffer, "fade", true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Transition, fade_new_frame, "fade", false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Transition, slideleft_into_buffer, "slideleft", true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Transition, slideleft_new_frame, "slideleft", false)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace plenko

// The music track of a 10-minute video through the real ffmpeg: selection, join and trim.
// "one_song": a single 10-minute MP3 (44.1 kHz stereo), the common case.
// "mixed": MP3, Ogg Vorbis, FLAC and 8-bit mono WAV at three sample rates, 10 minutes in all.
// Counters: "track_s", the length of the track made (0 when no track came out); "ffmpeg_cpu_s",
// the processor time of the ffmpeg and ffprobe runs (user + system), steadier than the wall
// time on a busy machine.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <string>
#include <vector>

#include "core/format.h"
#include "core/process.h"
#include "engine/music.h"
#include "support/tempdir.h"

namespace plenko {
namespace {

bool run(const std::string& program, const std::vector<std::string>& args, std::string* out = nullptr) {
  auto child = spawnProcess({program, args, Stdio::null(), out ? Stdio::pipe() : Stdio::null(), Stdio::null()});
  if (!child) return false;
  child->drain([&](std::string_view s) {
    if (out) out->append(s);
  }, {});
  return child->wait() == 0;
}

// A song of `seconds` made of two tones and some noise, so the encoders have work to do.
void makeSong(const std::string& path, double seconds, const std::vector<std::string>& codecArgs) {
  std::vector<std::string> args = {
      "-v", "error", "-y", "-f", "lavfi", "-i",
      strf("aevalsrc=0.3*sin(440*2*PI*t)+0.2*sin(659*2*PI*t)+0.05*(random(0)-0.5)|"
           "0.3*sin(554*2*PI*t)+0.05*(random(1)-0.5):s=44100:d=%g",
           seconds)};
  args.insert(args.end(), codecArgs.begin(), codecArgs.end());
  args.push_back(path);
  if (!run("/usr/bin/ffmpeg", args)) std::abort();
}

double lengthOf(const std::string& path) {
  std::string out;
  if (!run("/usr/bin/ffprobe", {"-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", path}, &out)) {
    return 0;
  }
  return std::atof(out.c_str());
}

struct folders {
  testing::TempDir oneSong, mixed;
  folders() {
    makeSong(oneSong / "song.mp3", 600, {"-c:a", "libmp3lame", "-b:a", "192k"});
    makeSong(mixed / "a.mp3", 180, {"-c:a", "libmp3lame", "-b:a", "192k"});
    makeSong(mixed / "b.ogg", 150, {"-ar", "48000", "-c:a", "libvorbis"});
    makeSong(mixed / "c.flac", 150, {"-ar", "48000"});
    makeSong(mixed / "d.wav", 120, {"-ar", "11025", "-ac", "1", "-c:a", "pcm_u8"});
  }
};

folders& shared() {
  static folders f;
  return f;
}

double childCpuSeconds() {
  rusage u{};
  ::getrusage(RUSAGE_CHILDREN, &u);
  auto secs = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return secs(u.ru_utime) + secs(u.ru_stime);
}

void buildTrack(benchmark::State& state, const std::string& dir) {
  genContext ctx;
  ctx.ff.Ffmpeg = "/usr/bin/ffmpeg";
  ctx.ff.Ffprobe = "/usr/bin/ffprobe";
  double made = 0, cpu = 0;
  for (auto _ : state) {
    testing::TempDir tmp;
    const double before = childCpuSeconds();
    std::string track = buildMusic(dir, 600, tmp.path(), ctx);
    cpu += childCpuSeconds() - before;
    state.PauseTiming();
    made = track.empty() ? 0 : lengthOf(track);
    state.ResumeTiming();
  }
  state.counters["track_s"] = made;
  state.counters["ffmpeg_cpu_s"] = benchmark::Counter(cpu, benchmark::Counter::kAvgIterations);
}

void BM_MusicOneSong(benchmark::State& state) { buildTrack(state, shared().oneSong.path()); }
void BM_MusicMixed(benchmark::State& state) { buildTrack(state, shared().mixed.path()); }

BENCHMARK(BM_MusicOneSong)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_MusicMixed)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(3);

}  // namespace
}  // namespace plenko

// The music track of a 10-minute video through the real ffmpeg: selection, join and trim.
// "one_song": a single 10-minute MP3 (44.1 kHz stereo), the common case.
// "mixed": MP3, Ogg Vorbis, FLAC and 8-bit mono WAV at three sample rates, 10 minutes in all.
// Counters: "track_s", the length of the track made (0 when no track came out); "ffmpeg_cpu_s",
// the processor time of the ffmpeg and ffprobe runs (user + system), steadier than the wall
// time on a busy machine.
// "five_mp3_pairs" and "five_mixed_pairs": the join and the trim of five distinct 15-second songs
// (selection measured by a stand-in, so both sides run the same ffmpeg work apart from the join's
// preparation), timed in pairs against the same songs joined straight from their own list (MP3)
// or decoded by one run per song before the join (mixed), the order alternating from pair to pair
// so that both sides see the same load. Counters are medians over the pairs: "step_s", the music
// step; "direct_join_s" and "direct_step_s", the straight join alone and with the trim;
// "per_song_step_s", the join after one decode run per song, with the trim; "ratio_*", the median
// of the pairs' ratios of the step to that side.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/format.h"
#include "core/process.h"
#include "engine/ffargs.h"
#include "engine/music.h"
#include "engine/tools.h"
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
  testing::TempDir oneSong, mixed, fiveMp3, fiveMixed;
  folders() {
    for (int i = 0; i < 5; ++i) {
      makeSong(fiveMp3 / strf("song%d.mp3", i), 15, {"-c:a", "libmp3lame", "-b:a", "192k"});
    }
    makeSong(fiveMixed / "a.mp3", 15, {"-c:a", "libmp3lame", "-b:a", "192k"});
    makeSong(fiveMixed / "b.mp3", 15, {"-ar", "48000", "-c:a", "libmp3lame"});
    makeSong(fiveMixed / "c.ogg", 15, {"-ar", "48000", "-c:a", "libvorbis"});
    makeSong(fiveMixed / "d.flac", 15, {});
    makeSong(fiveMixed / "e.wav", 15, {"-ar", "22050", "-ac", "1"});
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

constexpr double kFiveSongsTarget = 70;  // all five 15-second songs are needed
constexpr int kPairs = 7;

using timedRun = std::function<std::map<std::string, double>(const std::string& dir, const std::string& tmp)>;

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

genContext quietContext() {
  genContext ctx;
  ctx.ff.Ffmpeg = "/usr/bin/ffmpeg";
  ctx.ff.Ffprobe = "/usr/bin/ffprobe";
  return ctx;
}

// The music step: "step_s".
std::map<std::string, double> musicStep(const std::string& dir, const std::string& tmp) {
  const auto start = std::chrono::steady_clock::now();
  std::string track = buildMusic(dir, kFiveSongsTarget, tmp, quietContext(), [](const std::string&) { return 15.0; });
  if (track.empty()) std::abort();
  return {{"step_s", since(start)}};
}

std::vector<std::string> songsOf(const std::string& dir) {
  std::vector<std::string> songs;
  for (const auto& e : std::filesystem::directory_iterator(dir)) songs.push_back(e.path().string());
  std::sort(songs.begin(), songs.end());
  return songs;
}

void writeList(const std::string& path, const std::vector<std::string>& files) {
  std::string list;
  for (const auto& f : files) list += concatLine(f) + "\n";
  list.pop_back();
  FILE* out = std::fopen(path.c_str(), "w");
  if (!out || std::fputs(list.c_str(), out) < 0 || std::fclose(out) != 0) std::abort();
}

void ff(const ArgList& args, const char* label) {
  if (!runFF(ffmpegCommand(quietContext(), args), quietContext(), label)) std::abort();
}

// The same songs joined straight from their own list, then trimmed: "direct_join_s", "direct_step_s".
std::map<std::string, double> directJoin(const std::string& dir, const std::string& tmp) {
  const auto start = std::chrono::steady_clock::now();
  writeList(tmp + "/music_list.txt", songsOf(dir));
  ff(musicJoinArgs(tmp + "/music_list.txt", tmp + "/full_music.mp3"), "拼接音乐");
  const double join = since(start);
  ff(musicTrimArgs(tmp + "/full_music.mp3", kFiveSongsTarget, tmp + "/trimmed_music.mp3"), "裁剪音乐");
  return {{"direct_join_s", join}, {"direct_step_s", since(start)}};
}

// Each song decoded by a run of its own, joined from the copies and trimmed: "per_song_step_s".
std::map<std::string, double> perSongDecode(const std::string& dir, const std::string& tmp) {
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::string> parts;
  for (const auto& song : songsOf(dir)) {
    parts.push_back(strf("%s/music_part_%d.wav", tmp, static_cast<int64_t>(parts.size())));
    ff(musicDecodeArgs({{song, parts.back()}}), "拼接音乐");
  }
  writeList(tmp + "/music_parts.txt", parts);
  ff(musicJoinArgs(tmp + "/music_parts.txt", tmp + "/full_music.mp3"), "拼接音乐");
  ff(musicTrimArgs(tmp + "/full_music.mp3", kFiveSongsTarget, tmp + "/trimmed_music.mp3"), "裁剪音乐");
  return {{"per_song_step_s", since(start)}};
}

// kPairs pairs of the music step and `other`, alternating which goes first.
void inPairs(benchmark::State& state, const std::string& dir, const timedRun& other) {
  std::map<std::string, std::vector<double>> times, ratios;
  for (auto _ : state) {
    for (int pair = 0; pair < kPairs; ++pair) {
      testing::TempDir a, b;
      std::map<std::string, double> step, them;
      if (pair % 2 == 0) {
        step = musicStep(dir, a.path());
        them = other(dir, b.path());
      } else {
        them = other(dir, b.path());
        step = musicStep(dir, a.path());
      }
      times["step_s"].push_back(step["step_s"]);
      for (const auto& [name, secs] : them) {
        times[name].push_back(secs);
        ratios["ratio_to_" + name.substr(0, name.size() - 2)].push_back(step["step_s"] / secs);
      }
    }
  }
  for (const auto& [name, v] : times) state.counters[name] = median(v);
  for (const auto& [name, v] : ratios) state.counters[name] = median(v);
}

void BM_MusicFiveMp3AgainstDirectJoin(benchmark::State& state) {
  inPairs(state, shared().fiveMp3.path(), directJoin);
}
void BM_MusicFiveMixedAgainstPerSongDecode(benchmark::State& state) {
  inPairs(state, shared().fiveMixed.path(), perSongDecode);
}

BENCHMARK(BM_MusicFiveMp3AgainstDirectJoin)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_MusicFiveMixedAgainstPerSongDecode)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

void BM_MusicOneSong(benchmark::State& state) { buildTrack(state, shared().oneSong.path()); }
void BM_MusicMixed(benchmark::State& state) { buildTrack(state, shared().mixed.path()); }

BENCHMARK(BM_MusicOneSong)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_MusicMixed)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(3);

}  // namespace
}  // namespace plenko

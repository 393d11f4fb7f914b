#include "engine/music.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "core/fdio.h"
#include "core/paths.h"
#include "core/util.h"
#include "engine/ffargs.h"
#include "engine/mediafiles.h"
#include "engine/mp3frames.h"
#include "engine/tools.h"

namespace plenko {
namespace {

// Written in one piece.
Result<void> writeListFile(const std::string& path, const std::string& text) {
  ownedFd f{::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)};
  if (!f) return fail(Error{pathError("open", path)});
  if (auto w = writeAll(f.get(), text, path); !w) return w;
  if (f.close() != 0) return fail(Error{pathError("close", path)});
  return {};
}

constexpr int64_t kMaxVisits = 5000;

// The concat list of `paths`, one line each, in order.
std::string concatList(const std::vector<std::string>& paths) {
  std::string list;
  for (const auto& path : paths) {
    if (!list.empty()) list += '\n';
    list += concatLine(path);
  }
  return list;
}

// Removes the decoded songs once the join is done with them.
struct partFiles {
  std::vector<std::string> paths;
  ~partFiles() {
    for (const auto& p : paths) ::unlink(p.c_str());
  }
};

// At most this many songs are decoded by one ffmpeg run, which holds all its inputs and outputs
// open at once.
constexpr size_t kDecodeBatch = 32;

// Decodes each distinct song of `chosen` once into one shared form and writes the list of those
// copies, "music_parts.txt", in the order of `chosen`: the path of that list. The copies are
// recorded in `parts`. The decodes belong to the join: they log nothing while they succeed, and
// the first run that fails logs what a failed join logs and ends it.
Result<std::string> decodeSongs(const std::vector<std::string>& chosen, const std::string& tempDir, partFiles& parts,
                                const genContext& ctx) {
  std::map<std::string, std::string> partOf;
  std::vector<songPart> fresh;
  std::vector<std::string> order;
  order.reserve(chosen.size());
  for (const auto& song : chosen) {
    auto [it, added] = partOf.try_emplace(song);
    if (added) {
      it->second = joinPath(tempDir, strf("music_part_%d.wav", static_cast<int64_t>(parts.paths.size())));
      parts.paths.push_back(it->second);
      fresh.push_back({song, it->second});
    }
    order.push_back(it->second);
  }
  for (size_t at = 0; at < fresh.size(); at += kDecodeBatch) {
    const std::vector<songPart> batch(
        fresh.begin() + static_cast<ptrdiff_t>(at),
        fresh.begin() + static_cast<ptrdiff_t>(std::min(at + kDecodeBatch, fresh.size())));
    std::vector<std::string> lines;
    genContext quiet = ctx;
    quiet.log = [&lines](const std::string& line) { lines.push_back(line); };
    if (auto ok = runFF(ffmpegCommand(ctx, musicDecodeArgs(batch)), quiet, "拼接音乐"); !ok) {
      for (const auto& line : lines) ctx.logf("%s", line);
      return fail(ok.error());
    }
  }
  const std::string joinList = joinPath(tempDir, "music_parts.txt");
  if (auto w = writeListFile(joinList, concatList(order)); !w) return fail(w.error());
  return joinList;
}

// The concat input reads every file with the decoder of the first, so only songs that one
// decoder reads whole are joined straight from `listPath`, the list of `chosen`: MP3s, whose
// frames each carry their rate and channel count. Any other mix is joined from decoded copies.
Result<void> joinSongs(const std::vector<std::string>& chosen, const std::string& listPath, const std::string& tempDir,
                       const std::string& full, const genContext& ctx) {
  const std::set<std::string> distinct(chosen.begin(), chosen.end());
  if (std::all_of(distinct.begin(), distinct.end(), startsWithMp3Frames)) {
    return runFF(ffmpegCommand(ctx, musicJoinArgs(listPath, full)), ctx, "拼接音乐");
  }
  partFiles parts;
  auto joinList = decodeSongs(chosen, tempDir, parts, ctx);
  if (!joinList) return fail(joinList.error());
  return runFF(ffmpegCommand(ctx, musicJoinArgs(*joinList, full)), ctx, "拼接音乐");
}

}  // namespace

std::string concatLine(const std::string& songPath) {
  // The concat demuxer reads a relative entry against the list's own folder, so every entry is
  // made absolute against the working folder, where the music folder was named.
  std::string path = songPath;
  if (!path.empty() && path.front() != '/') {
    std::error_code ec;
    auto abs = std::filesystem::absolute(path, ec);
    if (!ec) path = cleanPath(abs.string());
  }
  std::string line = "file '";
  for (char c : path) {
    if (c == '\'') {
      line += "'\\''";
    } else {
      line += c;
    }
  }
  line += '\'';
  return line;
}

std::string buildMusic(const std::string& musicDir, double target, const std::string& tempDir, const genContext& ctx) {
  return buildMusic(musicDir, target, tempDir, ctx,
                    [&ctx](const std::string& song) { return probeDuration(ctx.ff.Ffprobe, song); });
}

std::string buildMusic(const std::string& musicDir, double target, const std::string& tempDir, const genContext& ctx,
                       const DurationProbe& probe) {
  if (!isDir(musicDir)) return "";
  std::vector<std::string> songs = listFiles(musicDir, musicExts);
  if (songs.empty()) {
    ctx.logf("[音乐] 未找到音乐文件");
    return "";
  }
  const int64_t n = static_cast<int64_t>(songs.size());
  for (int64_t i = n - 1; i >= 1; --i) std::swap(songs[i], songs[randInt(i + 1)]);
  ctx.logf("[音乐] 找到 %d 首音乐（随机顺序）", n);

  // The shuffled list is cycled: a song can be chosen several times, measured anew each time. A
  // song that cannot be measured is passed over; only a whole pass over the list, n visits in a
  // row that measured nothing, ends the selection, so one broken file never cuts the music of
  // the others short.
  double total = 0;
  std::vector<std::string> chosen;
  int64_t unmeasured = 0;  // visits in a row that measured nothing
  for (int64_t k = 0; total < target && k < kMaxVisits;) {
    const std::string& song = songs[k % n];
    // A line of the concat list cannot hold a line break: such a song is passed over like an
    // unreadable one, instead of breaking the list and with it the whole track.
    const bool listable = song.find_first_of("\r\n") == std::string::npos;
    double length = listable ? probe(song) : 0;
    ++k;
    if (!(length > 0)) {
      if (++unmeasured == n) break;
      continue;
    }
    unmeasured = 0;
    total += length;
    ctx.logf("  选取: %s (+%.1fs, 累计%.1fs)", baseName(song), length, total);
    chosen.push_back(song);
  }
  if (chosen.empty()) return "";

  const std::string listPath = joinPath(tempDir, "music_list.txt");
  if (!writeListFile(listPath, concatList(chosen))) return "";

  ctx.logf("[音乐] 拼接音频（目标时长 %.1fs）", target);
  const std::string full = joinPath(tempDir, "full_music.mp3");
  if (!joinSongs(chosen, listPath, tempDir, full, ctx)) return "";

  ctx.logf("[音乐] 裁剪到 %.1fs", target);
  const std::string trimmed = joinPath(tempDir, "trimmed_music.mp3");
  if (!runFF(ffmpegCommand(ctx, musicTrimArgs(full, target, trimmed)), ctx, "裁剪音乐")) return "";
  return trimmed;
}

}  // namespace plenko

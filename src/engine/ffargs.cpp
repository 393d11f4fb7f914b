/*
 * Builds each ffmpeg and ffprobe argument list as a vector of separate strings, and every file
 * path in them goes through fileArg first. The functions share no state and need no order of
 * calls.
 */
#include "engine/ffargs.h"

#include "core/format.h"

namespace plenko {

std::string fileArg(const std::string& path) {
  // An empty or absolute path comes back unchanged; for example "a.mp4" becomes "./a.mp4", while
  // "/tmp/a.mp4" stays as it is.
  if (path.empty() || path.front() == '/') return path;
  return "./" + path;
}

// Argument lists are laid out an option and its value at a time.
// clang-format off
ArgList encoderArgs(int64_t width, int64_t height, int64_t fps, const std::string& output) {
  // The rate is used twice: the "-r" before "-i" sets the rate of the raw input frames, and the
  // second sets the output's rate. Width 1280 and height 720 give "1280x720".
  const std::string rate = strf("%d", fps);
  return {"-y",      "-f",      "rawvideo",  "-vcodec", "rawvideo",
          "-s",      strf("%dx%d", width, height),
          "-pix_fmt", "rgb24",  "-r",        rate,      "-i", "-",
          "-c:v",    "libx264", "-pix_fmt",  "yuv420p", "-preset", "ultrafast",
          "-crf",    "18",      "-r",        rate,      fileArg(output)};
}

ArgList durationProbeArgs(const std::string& media) {
  return {"-v", "error", "-show_entries", "format=duration",
          "-of", "default=noprint_wrappers=1:nokey=1", fileArg(media)};
}

ArgList fpsProbeArgs(const std::string& video) {
  return {"-v", "error", "-select_streams", "v:0", "-show_entries", "stream=avg_frame_rate",
          "-of", "default=noprint_wrappers=1:nokey=1", fileArg(video)};
}

ArgList musicDecodeArgs(const std::vector<songPart>& parts) {
  ArgList args = {"-y"};
  // All inputs come first, so the input index of part i equals the i in "-map i:a:0" below. With
  // two songs, for example, the second one's WAV takes "1:a:0".
  for (const auto& part : parts) args.insert(args.end(), {"-i", fileArg(part.song)});
  for (size_t i = 0; i < parts.size(); ++i) {
    args.insert(args.end(), {"-map", strf("%d:a:0", i), "-ac", "2", "-ar", "44100", "-c:a", "pcm_s16le", "-rf64",
                             "auto", fileArg(parts[i].wav)});
  }
  return args;
}

ArgList musicJoinArgs(const std::string& listFile, const std::string& output) {
  return {"-y", "-f", "concat", "-safe", "0", "-i", fileArg(listFile),
          "-c:a", "libmp3lame", "-q:a", "2", fileArg(output)};
}

ArgList musicTrimArgs(const std::string& input, double seconds, const std::string& output) {
  return {"-y", "-i", fileArg(input), "-t", strf("%.3f", seconds),
          "-c:a", "libmp3lame", "-q:a", "2", fileArg(output)};
}

ArgList fpsReencodeArgs(const std::string& input, int64_t fps, const std::string& output) {
  return {"-y", "-i", fileArg(input), "-r", strf("%d", fps), "-c:v", "libx264",
          "-pix_fmt", "yuv420p", "-preset", "ultrafast", "-crf", "18", fileArg(output)};
}

ArgList finalMuxArgs(const std::string& video, const std::string& music, const std::string& output) {
  return {"-y", "-i", fileArg(video), "-i", fileArg(music), "-c:v", "copy",
          "-c:a", "aac", "-b:a", "192k", fileArg(output)};
}

// clang-format on

}  // namespace plenko

#pragma once
// Audio and video fixtures made by the real ffmpeg, and what ffprobe reads back from them.
#include <string>
#include <vector>

namespace plenko::testing {

// A 440 Hz tone of `seconds` from ffmpeg's lavfi sine source; the container follows the name's
// extension (mp3, wav, ...). Fails the test when ffmpeg fails.
void makeTone(const std::string& path, double seconds);
// The same tone written with ffmpeg's output options `encode` (codec, sample rate, channels...).
void makeTone(const std::string& path, double seconds, const std::vector<std::string>& encode);

// A small H.264 test-pattern clip of `seconds` at `fps`.
void makeClip(const std::string& path, double seconds, int fps, int width = 64, int height = 48);

// The file's length in seconds (the container's), 0 when ffprobe cannot tell.
double mediaDuration(const std::string& path);

// The codec of the file's first stream of a kind ("v" or "a"), "" when it has none.
std::string streamCodec(const std::string& path, const std::string& kind);

// The first video stream of a file as ffprobe reads it back (frames counted by decoding).
struct VideoInfo {
  std::string codec, pixFmt, rate;
  int width = 0, height = 0;
  long frames = 0;
};
VideoInfo probeVideo(const std::string& path);

// The first stream of a kind ("v" or "a") as ffprobe reads it back: its own length in seconds
// (0 when unknown) and, for sound, its sample rate.
struct StreamInfo {
  double seconds = 0;
  int sampleRate = 0;
};
StreamInfo probeStream(const std::string& path, const std::string& kind);

// The container format ffprobe finds in the file's bytes ("mov,mp4,m4a,3gp,3g2,mj2",
// "matroska,webm"), "" when it finds none.
std::string containerName(const std::string& path);

}  // namespace plenko::testing

#pragma once
// The argument lists given to ffmpeg and ffprobe. Each list is built here and nowhere
// else; every value is passed as its own argument, never through a shell.
#include <cstdint>
#include <string>
#include <vector>

namespace plenko {

using ArgList = std::vector<std::string>;

// A path as it may stand where ffmpeg expects a file: a relative path gets "./" in front, so that
// a name like "-x.mp4" or "pipe:1" is read as the file it names, not as an option or a protocol.
std::string fileArg(const std::string& path);

// Raw RGB24 frames on standard input, H.264 MP4 out.
ArgList encoderArgs(int64_t width, int64_t height, int64_t fps, const std::string& output);
// ffprobe: the media file's length in seconds, one plain value.
ArgList durationProbeArgs(const std::string& media);
// ffprobe: the first video stream's average frame rate, one plain value.
ArgList fpsProbeArgs(const std::string& video);
// A song and the file its decoded copy goes to.
struct songPart {
  std::string song, wav;
};
// Songs decoded in one run to the form all songs share before they are joined, each to its own
// file: its first sound stream alone, as 16-bit PCM WAV at 44.1 kHz in two channels (RF64 once
// it outgrows plain WAV).
ArgList musicDecodeArgs(const std::vector<songPart>& parts);
// The songs of a concat list joined into one MP3.
ArgList musicJoinArgs(const std::string& listFile, const std::string& output);
// The joined MP3 cut to a length in seconds (written with three decimals).
ArgList musicTrimArgs(const std::string& input, double seconds, const std::string& output);
// A video re-encoded at a fixed frame rate.
ArgList fpsReencodeArgs(const std::string& input, int64_t fps, const std::string& output);
// Video stream copied, music encoded as AAC. The file ends with the longer stream: the music is
// cut to the video's length beforehand, and a video longer than its music keeps every frame.
ArgList finalMuxArgs(const std::string& video, const std::string& music, const std::string& output);

}  // namespace plenko

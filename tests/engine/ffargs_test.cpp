/*
 * Checks the ffmpeg argument builders: each must return an exact list, and any relative file path
 * must be turned into an argument that still names a file. The table test compares each builder's
 * output with a literal list, including cases such as "b.flac" becoming "./b.flac" and a trim
 * length written to three decimals. The path test feeds the same inputs to fileArg and to two
 * builders that end with an output path.
 */
#include "engine/ffargs.h"

#include <gtest/gtest.h>

namespace plenko {
namespace {

// One table row: `got` is the builder's result, computed when the table is built; `want` is the
// literal expected list; `name` labels a failing row.
struct ArgCase {
  const char* name;
  ArgList got;
  ArgList want;
};

TEST(FfmpegArgs, EachListIsExact) {
  const ArgCase cases[] = {
      {"raw-frame encoder", encoderArgs(1274, 1650, 30, "/t/video_no_audio.mp4"),
       {"-y", "-f", "rawvideo", "-vcodec", "rawvideo", "-s", "1274x1650", "-pix_fmt", "rgb24", "-r", "30",
        "-i", "-", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-preset", "ultrafast", "-crf", "18", "-r", "30",
        "/t/video_no_audio.mp4"}},
      {"duration probe", durationProbeArgs("/m/song 1.mp3"),
       {"-v", "error", "-show_entries", "format=duration", "-of", "default=noprint_wrappers=1:nokey=1",
        "/m/song 1.mp3"}},
      {"frame-rate probe", fpsProbeArgs("/t/v.mp4"),
       {"-v", "error", "-select_streams", "v:0", "-show_entries", "stream=avg_frame_rate", "-of",
        "default=noprint_wrappers=1:nokey=1", "/t/v.mp4"}},
      {"song decode", musicDecodeArgs({{"/m/song.ogg", "/t/music_part_0.wav"}}),
       {"-y", "-i", "/m/song.ogg", "-map", "0:a:0", "-ac", "2", "-ar", "44100", "-c:a", "pcm_s16le", "-rf64", "auto",
        "/t/music_part_0.wav"}},
      // Every input first, then each output with the sound of its own input.
      {"songs decoded in one run", musicDecodeArgs({{"/m/a.ogg", "/t/music_part_0.wav"}, {"b.flac", "/t/p1.wav"}}),
       {"-y", "-i", "/m/a.ogg", "-i", "./b.flac", "-map", "0:a:0", "-ac", "2", "-ar", "44100", "-c:a", "pcm_s16le",
        "-rf64", "auto", "/t/music_part_0.wav", "-map", "1:a:0", "-ac", "2", "-ar", "44100", "-c:a", "pcm_s16le",
        "-rf64", "auto", "/t/p1.wav"}},
      {"music join", musicJoinArgs("/t/music_list.txt", "/t/full_music.mp3"),
       {"-y", "-f", "concat", "-safe", "0", "-i", "/t/music_list.txt", "-c:a", "libmp3lame", "-q:a", "2",
        "/t/full_music.mp3"}},
      {"music trim", musicTrimArgs("/t/full_music.mp3", 25, "/t/trimmed_music.mp3"),
       {"-y", "-i", "/t/full_music.mp3", "-t", "25.000", "-c:a", "libmp3lame", "-q:a", "2",
        "/t/trimmed_music.mp3"}},
      {"music trim rounds to milliseconds", musicTrimArgs("/a", 12.34567, "/b"),
       {"-y", "-i", "/a", "-t", "12.346", "-c:a", "libmp3lame", "-q:a", "2", "/b"}},
      {"frame-rate re-encode", fpsReencodeArgs("/t/video_no_audio.mp4", 24, "/t/video_fps.mp4"),
       {"-y", "-i", "/t/video_no_audio.mp4", "-r", "24", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-preset",
        "ultrafast", "-crf", "18", "/t/video_fps.mp4"}},
      {"final mux", finalMuxArgs("/t/v.mp4", "/t/trimmed_music.mp3", "/out/视频 1.mp4"),
       {"-y", "-i", "/t/v.mp4", "-i", "/t/trimmed_music.mp3", "-c:v", "copy", "-c:a", "aac", "-b:a", "192k",
        "/out/视频 1.mp4"}},
  };
  // EXPECT_EQ, not ASSERT, so every row is still checked after a mismatch, and the name tells
  // which row differs.
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.name;
}

// A relative path must still name a file: not an option ("-x.mp4") and not a protocol ("pipe:1").
TEST(FfmpegArgs, RelativePathsCannotTurnIntoOptionsOrProtocols) {
  // Input path and the argument expected for it: an absolute path passes unchanged, and each
  // relative one gets "./" in front.
  const std::pair<const char*, const char*> cases[] = {
      {"/abs/out.mp4", "/abs/out.mp4"},
      {"out.mp4", "./out.mp4"},
      {"-version", "./-version"},
      {"pipe:1", "./pipe:1"},
      {"sub/dir/x.mp4", "./sub/dir/x.mp4"},
  };
  for (auto [in, want] : cases) {
    EXPECT_EQ(fileArg(in), want) << in;
    // Both builders put the output path last, so back() shows that fileArg's rule holds there too;
    // the 2x2 frame at 1 fps only supplies valid numbers.
    EXPECT_EQ(finalMuxArgs("/v.mp4", "/m.mp3", in).back(), want) << in;
    EXPECT_EQ(encoderArgs(2, 2, 1, in).back(), want) << in;
  }
}

}  // namespace
}  // namespace plenko

/*
 * Produces the final output file in one of two ways. One runs ffmpeg to mux the video and music
 * into a temporary file beside the output; the other copies the video through a temporary file. In
 * both cases commitOutput gives the output its name only after the whole file is written.
 */
#include "engine/finalfile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "core/fdio.h"
#include "core/paths.h"
#include "core/util.h"
#include "engine/ffargs.h"
#include "engine/outfile.h"
#include "engine/tools.h"

namespace plenko {
namespace {

Result<void> copyBytes(int from, int to, const std::string& src, const std::string& dest) {
  // Copies in chunks of 1 MiB (1 << 20 bytes), reusing one buffer for the whole file.
  std::vector<char> buf(1 << 20);
  for (;;) {
    ssize_t n = ::read(from, buf.data(), buf.size());
    // A read interrupted by a signal is retried instead of being reported as a failure.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail("%s", pathError("read", src));
    if (n == 0) return {};
    if (auto w = writeAll(to, std::string_view(buf.data(), static_cast<size_t>(n)), dest); !w) return w;
  }
}

}  // namespace

Result<void> addAudio(const std::string& video, const std::string& music, const std::string& output,
                      const genContext& ctx) {
  // An empty music path, or one that is not an existing file, skips the mux and copies the video
  // unchanged.
  if (!music.empty() && isFile(music)) {
    ctx.logf("[音频] 合并音视频到最终文件");
    // ffmpeg writes beside the output; only a finished mux takes the output's name.
    const std::string temp = outputTempPath(output);
    auto ok = runFF(ffmpegCommand(ctx, finalMuxArgs(video, music, temp)), ctx, "合并音视频");
    if (!ok) {
      discardTemp(temp);
      // An ExitStatus failure becomes a message that points to the logged stderr; other errors
      // pass through as they are.
      if (ok.error().kind == ErrorKind::ExitStatus) return fail("视频合成失败，请查看上方日志中的 [stderr] 错误信息");
      return fail(ok.error());
    }
    if (auto c = commitOutput(temp, output); !c) return fail(outputWriteError(c.error()));
    return {};
  }
  ctx.logf("[音频] 无音频，直接输出视频: %s", output);
  if (auto c = copyFile(video, output); !c) return fail(outputWriteError(c.error()));
  return {};
}

Result<void> copyFile(const std::string& src, const std::string& dest) {
  ownedFd in{::open(src.c_str(), O_RDONLY | O_CLOEXEC)};
  if (!in) return fail("%s", pathError("open", src));
  auto out = createTempBeside(dest);
  if (!out) return fail(out.error());
  // A failed copy drops the temporary file, and the destination stays as it was.
  if (auto r = copyBytes(in.get(), out->fd(), src, dest); !r) return r;
  return commitOutput(std::move(*out), dest);
}

}  // namespace plenko

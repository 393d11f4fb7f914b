/*
 * Probes the video's frame rate and re-encodes the video to the target rate only when the measured
 * rate is 0.01 or more away from it.
 */
#include "engine/framerate.h"

#include <cmath>

#include "core/paths.h"
#include "engine/ffargs.h"
#include "engine/tools.h"

namespace plenko {

Result<std::string> ensureFPS(const std::string& video, int64_t fps, const genContext& ctx,
                              const std::string& tempDir) {
  const double measured = probeFPS(ctx.ff.Ffprobe, video);
  // For example, with a target of 25, a measured 25.005 passes, while 24.98 is 0.02 off and
  // triggers the re-encode.
  if (std::fabs(measured - static_cast<double>(fps)) < 0.01) {
    ctx.logf("[帧率] 校验通过：%d fps", fps);
    return video;
  }
  ctx.logf("[帧率] 实际 %.3f fps ≠ 目标 %d fps，强制转码统一…", measured, fps);
  const std::string out = joinPath(tempDir, "video_fps.mp4");
  auto ok = runFF(ffmpegCommand(ctx, fpsReencodeArgs(video, fps, out)), ctx, "强制统一帧率");
  if (!ok && ok.error().kind == ErrorKind::ExitStatus) return fail("强制统一帧率失败");
  if (!ok) return fail(ok.error());
  return out;
}

}  // namespace plenko

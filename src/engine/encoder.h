#pragma once
// The encoder pipe: one ffmpeg process that reads packed RGB24 frames on its standard input and
// writes the base video. Frames go from the caller's buffer straight into the pipe.
#include <atomic>
#include <cstdint>
#include <span>
#include <string>

#include "core/error.h"
#include "core/process.h"
#include "engine/request.h"

namespace plenko {

using FrameView = std::span<const uint8_t>;

// One running encoder. Made by newRawWriter; then any number of write / writeRepeat, then
// exactly one finish or kill. Used from one thread.
class rawWriter {
 public:
  // Writes one frame of exactly frameBytes() bytes. A write that has to wait for the encoder to
  // take what is already in the pipe looks at the cancel flag while it waits, and gives up with
  // "已取消" once it is set (the encoder is then left for kill; cancelled() tells this case).
  // Errors: "帧数据长度不符：期望 %d 字节，实际 %d" (nothing written), "写入视频帧失败: %v", "已取消".
  Result<void> write(FrameView frame);
  // Writes the same frame n times (n <= 0 writes nothing); stops at the first error.
  Result<void> writeRepeat(FrameView frame, int64_t n);
  // Ends the input and waits. Another exit status than 0 is logged to the run log as
  // "[FFmpeg] 退出码 %d" and fails with the kind ExitStatus and that status as its code (its
  // message is for the log only: callers put their own in its place); a wait that fails fails
  // with "FFmpeg 进程异常: %v".
  Result<void> finish();
  // Ends the input, kills the encoder and reaps it. Reports nothing.
  void kill();

  int64_t frameBytes() const { return frameBytes_; }
  uint64_t frames() const { return frames_; }
  // Whether a write gave up because of the cancel flag.
  bool cancelled() const { return cancelled_; }

 private:
  friend Result<rawWriter> newRawWriter(const std::string&, const std::string&, int64_t, int64_t, int64_t,
                                        const std::string&, const std::atomic<bool>*);
  ChildProcess cmd_;
  int64_t frameBytes_ = 0;
  int64_t pipeSize_ = 0;  // the stdin pipe's capacity, 0 when unknown
  uint64_t frames_ = 0;
  const std::atomic<bool>* cancel_ = nullptr;
  bool cancelled_ = false;
};

// Starts the encoder: stdout to the null device, stderr to errLogPath (created or truncated
// first; the null device when empty). The pipe is made as large as the kernel allows. `cancel`
// (may be absent) is the job's flag that a waiting write looks at.
// Errors: "无法获取 FFmpeg 输入管道: %v", "创建日志文件失败: %v", "启动 FFmpeg 失败: %v".
Result<rawWriter> newRawWriter(const std::string& ffmpeg, const std::string& output, int64_t width, int64_t height,
                               int64_t fps, const std::string& errLogPath, const std::atomic<bool>* cancel = nullptr);

// Sends the last 8 non-blank lines of the encoder's error log to the job's log as
// "  [stderr] <line>". An unreadable file sends nothing.
void dumpFFLog(const genContext& ctx, const std::string& path);

// The last `count` pieces of a text split at "\n" (a final "\n" yields an empty last piece).
std::vector<std::string_view> lastPieces(std::string_view text, size_t count);

}  // namespace plenko

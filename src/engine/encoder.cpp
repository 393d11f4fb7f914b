#include "engine/encoder.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

#include "core/fdio.h"
#include "core/fileio.h"
#include "core/runlog.h"
#include "core/util.h"
#include "engine/ffargs.h"

namespace plenko {
namespace {

// The largest pipe buffer an unprivileged process may ask for.
int pipeMaxSize() {
  int v = 0;
  if (auto text = readFile("/proc/sys/fs/pipe-max-size")) {
    const std::string_view t = trimSpace(*text);
    if (std::from_chars(t.data(), t.data() + t.size(), v).ec == std::errc() && v > 0) return v;
  }
  return 1 << 20;
}

// A hold frame of a 1080p video is about 6 MB: a large pipe turns it into a few big writes.
// The kernel may refuse (per-user pipe limits); a smaller size is then tried. Answers the size
// the pipe has, 0 when it cannot be told.
int64_t growPipe(int fd) {
  if (fd < 0) return 0;
  for (int size = pipeMaxSize(); size >= (64 << 10); size /= 2) {
    if (::fcntl(fd, F_SETPIPE_SZ, size) >= 0) break;
  }
  int size = ::fcntl(fd, F_GETPIPE_SZ);
  return size > 0 ? size : 0;
}

Result<void> writeFailed(int err) { return fail("write |1: %v", std::strerror(err)); }

// How long a write waits on a full pipe before it looks at the cancel flag again.
constexpr int kWaitSliceMs = 50;

// The pipe is non-blocking: a write that finds it full waits here for room, looking at the cancel
// flag between short waits, so that an encoder that stopped reading cannot hold the job. A cancel
// sets `cancelled` and fails with "已取消".
Result<void> waitForRoom(int fd, const std::atomic<bool>* cancel, bool& cancelled) {
  for (;;) {
    if (cancel && cancel->load()) return cancelled = true, fail("已取消");
    pollfd p{fd, POLLOUT, 0};
    const int n = ::poll(&p, 1, kWaitSliceMs);
    if (n < 0 && errno != EINTR) return writeFailed(errno);
    if (n > 0) return {};  // room, or the reader is gone: the next write tells which
  }
}

// Copies the bytes into the pipe, waiting for room as above.
Result<void> copyIn(int fd, std::string_view bytes, const std::atomic<bool>* cancel, bool& cancelled) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n >= 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN) return writeFailed(errno);
    if (auto r = waitForRoom(fd, cancel, cancelled); !r) return r;
  }
  return {};
}

// Hands the frame to the pipe without copying most of it. All but the last `pipeSize` bytes are
// spliced: the pipe takes references to the caller's pages instead of a copy. The last pipeSize
// bytes are copied in. The pipe holds at most pipeSize / page-size buffers and hands them out in
// order, so once the whole copied tail has gone in (pipeSize bytes in as many fresh buffers) no
// spliced page of this frame or an earlier one can still be in it: when this returns the caller
// may change or free the frame, exactly as after a plain write. The kernel's pipe copy is what
// limits the encoder's input on this path, so this cuts the pipe's cost by more than half for big frames.
Result<void> spliceFrame(int fd, int64_t pipeSize, FrameView frame, const std::atomic<bool>* cancel, bool& cancelled) {
  iovec v{const_cast<uint8_t*>(frame.data()), frame.size() - static_cast<size_t>(pipeSize)};
  while (v.iov_len > 0) {
    ssize_t n = ::vmsplice(fd, &v, 1, SPLICE_F_NONBLOCK);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      if (auto r = waitForRoom(fd, cancel, cancelled); !r) return r;
      continue;
    }
    if (n < 0 && errno == EPIPE) return writeFailed(errno);
    if (n <= 0) break;  // splicing not possible here: the rest goes in as a copy
    v.iov_base = static_cast<uint8_t*>(v.iov_base) + n;
    v.iov_len -= static_cast<size_t>(n);
  }
  const std::string_view whole(reinterpret_cast<const char*>(frame.data()), frame.size());
  const size_t spliced = static_cast<size_t>(static_cast<const char*>(v.iov_base) - whole.data());
  return copyIn(fd, whole.substr(spliced), cancel, cancelled);
}

}  // namespace

Result<rawWriter> newRawWriter(const std::string& ffmpeg, const std::string& output, int64_t width, int64_t height,
                               int64_t fps, const std::string& errLogPath, const std::atomic<bool>* cancel) {
  SpawnRequest req{ffmpeg, encoderArgs(width, height, fps, output), Stdio::pipe(), Stdio::null(), Stdio::null()};
  if (!errLogPath.empty()) {
    // Created (or emptied) before the start, so a failure here has its own message; the process
    // layer opens it again for the child and lets go of it once the child runs.
    if (!ownedFd{::open(errLogPath.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666)}) {
      return fail("创建日志文件失败: %v", pathError("open", errLogPath));
    }
    req.err = Stdio::file(errLogPath);
  }
  auto child = spawnProcess(req);
  if (!child) {
    if (child.error().kind == ErrorKind::NoPipe) return fail("无法获取 FFmpeg 输入管道: %v", child.error());
    return fail("启动 FFmpeg 失败: %v", child.error());
  }
  rawWriter w;
  w.cmd_ = std::move(*child);
  w.frameBytes_ = width * height * 3;
  w.pipeSize_ = growPipe(w.cmd_.stdinFd());
  w.cancel_ = cancel;
  // Only this process holds the writing end, so the flag changes nothing for the encoder.
  const int fd = w.cmd_.stdinFd();
  if (fd >= 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  return w;
}

Result<void> rawWriter::write(FrameView frame) {
  if (static_cast<int64_t>(frame.size()) != frameBytes_) {
    return fail("帧数据长度不符：期望 %d 字节，实际 %d", frameBytes_, frame.size());
  }
  const int fd = cmd_.stdinFd();
  if (fd < 0) return fail("写入视频帧失败: %v", writeFailed(EBADF).error());
  auto r = pipeSize_ > 0 && frameBytes_ > pipeSize_
               ? spliceFrame(fd, pipeSize_, frame, cancel_, cancelled_)
               : copyIn(fd, std::string_view(reinterpret_cast<const char*>(frame.data()), frame.size()), cancel_,
                        cancelled_);
  if (cancelled_) return r;
  if (!r) return fail("写入视频帧失败: %v", r.error());
  ++frames_;
  return {};
}

Result<void> rawWriter::writeRepeat(FrameView frame, int64_t n) {
  for (; n > 0; --n) {
    if (auto r = write(frame); !r) return r;
  }
  return {};
}

Result<void> rawWriter::finish() {
  cmd_.closeStdin();
  auto status = cmd_.waitChecked();
  if (!status) return fail("FFmpeg 进程异常: %v", status.error());
  if (*status != 0) {
    logf("[FFmpeg] 退出码 %d", *status);
    return fail(withKind(errf("FFmpeg 退出码 %d", *status), ErrorKind::ExitStatus, *status));
  }
  return {};
}

void rawWriter::kill() { cmd_.kill(); }

std::vector<std::string_view> lastPieces(std::string_view text, size_t count) {
  std::vector<std::string_view> out;
  if (count == 0) return out;
  size_t end = text.size();
  for (;;) {
    size_t nl = end == 0 ? std::string_view::npos : text.rfind('\n', end - 1);
    size_t start = nl == std::string_view::npos ? 0 : nl + 1;
    out.push_back(text.substr(start, end - start));
    if (nl == std::string_view::npos || out.size() == count) break;
    end = nl;
  }
  return {out.rbegin(), out.rend()};
}

void dumpFFLog(const genContext& ctx, const std::string& path) {
  auto text = readFile(path);
  if (!text) return;
  for (std::string_view line : lastPieces(*text, 8)) {
    if (trimSpace(line).empty()) continue;
    ctx.logf("  [stderr] %s", line);
  }
}

}  // namespace plenko

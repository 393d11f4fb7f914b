#include "engine/tools.h"

#include <cctype>
#include <charconv>
#include <cmath>

#include "core/util.h"
#include "engine/encoder.h"
#include "engine/ffargs.h"

namespace plenko {

SpawnRequest ffmpegCommand(const genContext& ctx, ArgList args) { return {ctx.ff.Ffmpeg, std::move(args), {}, {}, {}}; }
namespace {

constexpr size_t kTailLines = 10;
// The collected error output is cut back to its last lines once it grows past this.
constexpr size_t kTailCompactBytes = 64 << 10;

// Keeps only what the last `lines` pieces of a growing text need.
class TailBuffer {
 public:
  explicit TailBuffer(size_t lines) : lines_(lines) {}
  void append(std::string_view chunk) {
    text_.append(chunk);
    if (text_.size() < kTailCompactBytes) return;
    // Everything up to and including the lines_-th line feed from the end is never shown.
    size_t pos = text_.size();
    for (size_t k = 0; k < lines_; ++k) {
      pos = pos == 0 ? std::string::npos : text_.rfind('\n', pos - 1);
      if (pos == std::string::npos) return;
    }
    text_.erase(0, pos + 1);
  }
  const std::string& text() const { return text_; }

 private:
  size_t lines_;
  std::string text_;
};

struct Captured {
  uint32_t status = 0;
  std::string out;
};

// Runs ffprobe with its stdout collected and its stderr dropped; none when it did not start.
std::optional<Captured> captureStdout(const std::string& program, ArgList args) {
  auto child = spawnProcess({program, std::move(args), Stdio::null(), Stdio::pipe(), Stdio::null()});
  if (!child) return std::nullopt;
  Captured c;
  child->drain([&](std::string_view s) { c.out.append(s); }, {});
  auto st = child->waitChecked();
  if (!st) return std::nullopt;
  c.status = *st;
  return c;
}

}  // namespace

Result<void> runFF(const SpawnRequest& command, const genContext& ctx, std::string_view label) {
  ctx.logf("[FFmpeg] %s", label);
  SpawnRequest req = command;
  req.in = Stdio::null();
  req.out = Stdio::null();
  req.err = Stdio::pipe();
  auto child = spawnProcess(req);
  if (!child) return fail("启动 FFmpeg 失败: %v", child.error());
  TailBuffer tail(kTailLines);
  child->drain({}, [&](std::string_view s) { tail.append(s); });
  auto status = child->waitChecked();
  if (!status) return fail("启动 FFmpeg 失败: %v", status.error());
  if (*status == 0) {
    ctx.logf("  [完成]");
    return {};
  }
  ctx.logf("  [错误] 返回码: %d", *status);
  for (std::string_view line : lastPieces(tail.text(), kTailLines)) {
    if (trimSpace(line).empty()) continue;
    ctx.logf("  [stderr] %s", line);
  }
  return fail(withKind(errf("FFmpeg 返回码: %d", *status), ErrorKind::ExitStatus, *status));
}

std::optional<double> parseDecimal(std::string_view s) {
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  size_t digits = 0;
  auto scanDigits = [&] {
    size_t n = 0;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, ++n;
    return n;
  };
  digits += scanDigits();
  if (i < s.size() && s[i] == '.') {
    ++i;
    digits += scanDigits();
  }
  if (digits == 0) return std::nullopt;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (scanDigits() == 0) return std::nullopt;
  }
  if (i != s.size()) return std::nullopt;
  // from_chars takes no leading '+'.
  std::string_view body = s[0] == '+' ? s.substr(1) : s;
  double v = 0;
  auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), v);
  // Out of range either way (overflow, or underflow that every caller reads as no value).
  if (ec != std::errc() || end != body.data() + body.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

double parseRate(std::string_view text) {
  text = trimSpace(text);
  auto slash = text.find('/');
  if (slash == std::string_view::npos) return parseDecimal(text).value_or(0);
  auto num = parseDecimal(trimSpace(text.substr(0, slash)));
  auto den = parseDecimal(trimSpace(text.substr(slash + 1)));
  if (!num || !den || !(*den > 0)) return 0;
  return *num / *den;
}

double probeDuration(const std::string& ffprobe, const std::string& media) {
  auto run = captureStdout(ffprobe, durationProbeArgs(media));
  if (!run || run->status != 0) return 0;
  return parseDecimal(trimSpace(run->out)).value_or(0);
}

double probeFPS(const std::string& ffprobe, const std::string& video) {
  auto run = captureStdout(ffprobe, fpsProbeArgs(video));
  if (!run || run->status != 0) return 0;
  return parseRate(run->out);
}

}  // namespace plenko

#include "component/ffmpeg.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <thread>
#include <utility>
#include <vector>

#include "component/install_lock.h"
#include "component/programs.h"
#include "core/dirlist.h"
#include "core/paths.h"
#include "core/scrub.h"
#include "core/util.h"
#include "platform/registry.h"
#include "plenko/config.h"

namespace plenko {
namespace {

constexpr int kDownloadAttempts = 3;
constexpr int kSearchDepth = 4;
constexpr std::string_view kRegistryKey = "ffmpeg";

std::optional<std::string> workingFolder() {
  char buf[PATH_MAX];
  if (!::getcwd(buf, sizeof buf)) return std::nullopt;
  return std::string(buf);
}

void say(const ComponentLog& log, const std::string& line) {
  if (log) log(line);
}

// Blanks around the value, then any number of double quotes at either end.
std::string unwrapValue(std::string_view v) {
  v = trimSpace(v);
  while (!v.empty() && v.front() == '"') v.remove_prefix(1);
  while (!v.empty() && v.back() == '"') v.remove_suffix(1);
  return std::string(v);
}

// The download loop: at most three attempts, pauses only between retryable failures.
Result<void> downloadWithRetries(const ComponentSetup& setup, const std::string& target, const ComponentLog& log,
                                 const DownloadProgress& progress) {
  for (int attempt = 1;; ++attempt) {
    auto done = downloadAndExtract(setup.packageURL, target, progress, setup.limits);
    if (done) return done;
    say(log, strf("[组件] 第 %d 次下载失败: %s", attempt, done.error().msg));
    if (done.error().kind != ErrorKind::Retryable || attempt == kDownloadAttempts) return done;
    std::this_thread::sleep_for(setup.retryPause);
  }
}

}  // namespace

std::optional<FfmpegInfo> checkDir(const std::string& dir, std::string_view source) {
  std::string ffmpeg = joinPath(dir, programName("ffmpeg"));
  if (!isFile(ffmpeg)) return std::nullopt;
  std::string ffprobe = joinPath(dir, programName("ffprobe"));
  if (!isFile(ffprobe)) return std::nullopt;
  return FfmpegInfo{dir, std::move(ffmpeg), std::move(ffprobe), std::string(source)};
}

std::optional<FfmpegInfo> fromRegistryValue(const std::string& value) {
  std::string t = unwrapValue(value);
  if (t.empty()) return std::nullopt;
  if (auto found = checkDir(t, kSourceRegistry)) return found;
  if (isFile(t)) {
    if (auto found = checkDir(dirName(t), kSourceRegistry)) return found;
  }
  return checkDir(joinPath(t, "bin"), kSourceRegistry);
}

std::string readRegistryFFmpeg() { return readRegistryValue(kRegistryKey); }

Result<void> writeRegistryFFmpeg(const std::string& dir) { return writeRegistryValue(kRegistryKey, dir); }

namespace {

std::string searchFrom(const std::string& root, int depth, bool top) {
  if (checkDir(root, "")) return root;
  if (depth <= 0) return "";
  // The listing is closed before the descent, so that a deep tree never holds one per level.
  std::vector<std::string> names;
  // A folder that cannot be listed, or not to its end, is searched as far as it was listed.
  (void)forEachEntry(root, [&](const dirEntry& e) { names.emplace_back(e.name); });
  std::ranges::sort(names);  // byte order: upper case before lower case
  for (const auto& n : names) {
    // The staging folder of an unpack that another instance is still running holds no component
    // yet, however whole its programs may look.
    if (top && n == kUnpackStagingName) continue;
    std::string sub = joinPath(root, n);
    struct stat st {};
    if (::lstat(sub.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;  // a link to a folder is no folder here
    if (std::string r = searchFrom(sub, depth - 1, false); !r.empty()) return r;
  }
  return "";
}

}  // namespace

std::string findFfmpegDir(const std::string& root, int depth) { return searchFrom(root, depth, true); }

ComponentSetup defaultComponentSetup() {
  return ComponentSetup{exeDir(), workingFolder(), std::string(config::kComponentURL), std::chrono::seconds(2)};
}

Result<FfmpegInfo> ensureFFmpeg(const ComponentLog& log, const DownloadProgress& progress) {
  return ensureFFmpegWith(defaultComponentSetup(), log, progress);
}

namespace {

// The program's bin/, the working folder's bin/, then the record. A look after a wait for another
// start does not repeat that the record is no good.
std::optional<FfmpegInfo> findLocal(const ComponentSetup& setup, const std::string& target, const ComponentLog& log,
                                    bool again) {
  if (auto found = checkDir(target, kSourceProgramDir)) {
    say(log, "[组件] 使用运行目录中的 ffmpeg: " + found->Dir);
    return found;
  }
  if (setup.workingDir) {
    if (auto found = checkDir(joinPath(*setup.workingDir, "bin"), kSourceProgramDir)) {
      say(log, "[组件] 使用运行目录中的 ffmpeg: " + found->Dir);
      return found;
    }
  }
  if (std::string v = readRegistryFFmpeg(); !v.empty()) {
    if (auto found = fromRegistryValue(v)) {
      say(log, "[组件] 使用注册表中记录的 ffmpeg: " + found->Dir + "（注册表值: " + v + "）");
      return found;
    }
    if (!again) say(log, "[组件] 注册表记录无效，忽略: " + v);
  }
  return std::nullopt;
}

// Takes bin/'s lock. While another start holds it, the page learns so once and then sees that
// start's package grow (its total unknown here).
Result<InstallLock> lockBin(const std::string& target, const ComponentLog& log, const DownloadProgress& progress) {
  const std::string otherPackage = joinPath(target, kPackageFileName);
  bool told = false;
  int64_t shown = -1;
  return lockInstall(target, [&] {
    if (!std::exchange(told, true)) say(log, "[组件] 另一个程序正在下载组件，等待其完成…");
    struct stat st {};
    const int64_t bytes = ::stat(otherPackage.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
    if (bytes != shown && progress) progress(bytes, -1);
    shown = bytes;
  });
}

}  // namespace

Result<FfmpegInfo> ensureFFmpegWith(const ComponentSetup& setup, const ComponentLog& log,
                                    const DownloadProgress& progress) {
  const std::string target = joinPath(setup.programDir, "bin");
  // A killed unpack's staging folder goes at every start, whatever is found: a download may never
  // come again to remove it.
  removeUnpackStaging(target);
  if (auto found = findLocal(setup, target, log, false)) return *found;

  if (!looksLikeURL(setup.packageURL)) return fail("组件错误：获取到的组件下载地址无效。");
  // One download and unpack at a time per bin/: held until the found folder is recorded. A start
  // that had to wait takes what the other one unpacked; one that got the lock at once looks again
  // too, as the other may have finished just before. Without the lock it does not download.
  const auto held = lockBin(target, log, progress);
  if (!held) {
    say(log, "[组件] 无法锁定组件目录，不下载组件: " + held.error().msg);
    if (held.error().kind == ErrorKind::OpenFailed) return fail(kNoBinFolder, held.error());
    return fail("组件错误：无法锁定组件目录，未下载组件（%v）。", held.error());
  }
  if (auto found = findLocal(setup, target, log, true)) return *found;
  say(log, "[组件] 本地未发现 ffmpeg，正在下载组件…");
  if (auto done = downloadWithRetries(setup, target, log, progress); !done) return fail(done.error());

  std::string dir = findFfmpegDir(target, kSearchDepth);
  if (dir.empty()) return fail("组件错误：组件解压后未找到 ffmpeg.exe。");
  if (auto w = writeRegistryFFmpeg(dir); !w) {
    say(log, "[组件] 警告：" + w.error().msg);
  } else {
    say(log, "[组件] 已记录 ffmpeg 路径到注册表: " + dir);
  }
  if (auto found = checkDir(dir, kSourceDownload)) return *found;
  return fail("组件错误：组件不完整（缺少 ffmpeg.exe 或 ffprobe.exe）。");
}

}  // namespace plenko

#include "engine/job.h"

#include <sys/stat.h>

#include <filesystem>
#include <new>

#include "core/dirlist.h"
#include "core/folderlock.h"
#include "core/format.h"
#include "core/paths.h"
#include "core/runlog.h"
#include "core/util.h"
#include "engine/endimage.h"
#include "engine/finalfile.h"
#include "engine/flip.h"
#include "engine/framerate.h"
#include "engine/mediafiles.h"
#include "engine/music.h"
#include "engine/outfile.h"
#include "engine/scroll.h"

namespace plenko {

namespace fs = std::filesystem;

bool isJobFolderName(std::string_view name) {
  size_t k = name.rfind('_');
  if (k == std::string_view::npos || k == 0 || k + 1 == name.size()) return false;
  for (char c : name.substr(0, k)) {
    if (c < 'a' || c > 'z') return false;
  }
  for (char c : name.substr(k + 1)) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

void cleanupTemp(const std::string& root) {
  int deleted = 0;
  // A root that cannot be listed, or not to its end, is swept as far as it was listed.
  (void)forEachEntry(root, [&](const dirEntry& e) {
    // A link is never a job folder: the sweep must not reach through it.
    if (!isFolderEntry(root, e) || !isJobFolderName(e.name)) return;
    const std::string path = joinPath(root, e.name);
    // The folder of a job still running in another program is that job's to delete.
    const sweepLock held = tryLockFolder(path);
    if (held.inUse) return;
    std::error_code rc;
    fs::remove_all(path, rc);
    if (!rc) ++deleted;
  });
  if (deleted > 0) logf("[清理] 已删除 %d 个临时文件夹", deleted);
}

Result<std::string> createTempSubdir(const std::string& root, std::string_view prefix) {
  std::string dir = joinPath(root, strf("%s_%d", prefix, nowUnixMicro()));
  if (auto made = makeDirs(dir); !made) return fail(made.error());
  return dir;
}

namespace {

// Whether `file` is the same file as the existing output `out` (by any spelling or link).
bool isTheOutput(const std::string& file, const struct stat& out) {
  struct stat st {};
  return ::stat(file.c_str(), &st) == 0 && st.st_dev == out.st_dev && st.st_ino == out.st_ino;
}

// The refusal of an output path that names one of the job's own inputs: the finished video would
// replace the document, the end picture or a song it was made from. The end picture counts as
// every picture a folder's random pick chooses from, the music as every song the selection may pick.
Result<void> checkOutputIsNoInput(const GenParams& p) {
  struct stat out {};
  if (::stat(p.OutputPath.c_str(), &out) != 0) return {};
  if (isTheOutput(p.PDFPath, out)) return fail("输出文件不能与 PDF 文件相同: %s", p.OutputPath);
  if (p.EndEnabled && !trimSpace(p.EndImagePath).empty()) {
    const std::vector<std::string> pictures =
        isDir(p.EndImagePath) ? listFiles(p.EndImagePath, imageExts) : std::vector<std::string>{p.EndImagePath};
    for (const auto& picture : pictures) {
      if (isTheOutput(picture, out)) return fail("输出文件不能与结尾图片相同: %s", p.OutputPath);
    }
  }
  if (!p.MusicDir.empty() && isDir(p.MusicDir)) {
    for (const auto& song : listFiles(p.MusicDir, musicExts)) {
      if (isTheOutput(song, out)) return fail("输出文件不能与背景音乐文件相同: %s", p.OutputPath);
    }
  }
  return {};
}

void logHeader(const GenParams& p, const genContext& ctx, bool flip) {
  const std::string rule(50, '=');
  ctx.logf("%s", rule);
  ctx.logf("Plenko - 开始生成");
  ctx.logf("  PDF文件: %s", p.PDFPath);
  ctx.logf("  输出文件: %s", p.OutputPath);
  ctx.logf(flip ? "  模式: 翻页" : "  模式: 滚动");
  ctx.logf("  页数: %d, DPI: %d, FPS: %d", p.PageCount, p.DPI, p.FPS);
  if (flip) {
    ctx.logf("  每页停留: %gs", p.StaySeconds);
  } else {
    ctx.logf("  滚动速度: %d 像素/秒", p.Speed);
  }
  ctx.logf("  结尾图片: %s", p.EndEnabled ? "启用" : "禁用");
  ctx.logf("  背景音乐: %s (目录: %s)", p.MusicDir.empty() ? "禁用" : "启用", p.MusicDir);
  ctx.logf("%s", rule);
}

// The inner work must end in an outcome, whatever it throws: the temp folder still goes and the
// job still reports.
Result<void> runGuarded(const tempDirWork& inner, const GenParams& p, const genContext& ctx, const std::string& dir,
                        bool flip) {
  try {
    return inner(p, ctx, dir, flip, p.OutputPath);
  } catch (const std::bad_alloc&) {
    return fail("内存不足，无法完成生成");
  } catch (const std::exception& e) {
    return fail("%s", e.what());
  }
}

}  // namespace

Result<void> runJobIn(const std::string& root, const GenParams& p, const genContext& ctx, const tempDirWork& inner) {
  // Before the sweep: a video kept in the temp root would be deleted by this job's sweep or the next.
  if (liesAtOrBelow(p.OutputPath, root)) {
    return fail("输出文件不能保存在程序的临时文件夹 %s 中（每次生成都会清空该文件夹）: %s", root, p.OutputPath);
  }
  cleanupTemp(root);
  if (!isRegularFile(p.PDFPath)) return fail("PDF 文件不存在: %s", p.PDFPath);
  if (auto ownInput = checkOutputIsNoInput(p); !ownInput) return ownInput;
  if (std::string dir = dirName(p.OutputPath); !dir.empty() && dir != ".") {
    if (auto made = makeDirs(dir); !made) return fail("无法创建输出目录: %v", made.error());
  }
  // An output that cannot be written fails now, not after every page has been rendered.
  if (auto writable = checkOutputWritable(p.OutputPath); !writable) return fail(outputWriteError(writable.error()));
  const bool flip = !p.scrollMode();
  logHeader(p, ctx, flip);

  // The folder is locked for the job's life; a sweep that took a fresh one before its lock gets a
  // new one made.
  std::string tempDir;
  ownedFd inUse;
  for (int attempt = 0; attempt < 3 && !inUse; ++attempt) {
    auto made = createTempSubdir(root, flip ? "flip" : "scroll");
    if (!made) {
      // Every step writes into it: without it the job fails now, with the real reason.
      Error e = errf("无法创建临时目录: %v", made.error());
      ctx.logf("生成失败: %s", e.msg);
      return fail(std::move(e));
    }
    tempDir = *made;
    inUse = lockFolder(tempDir);
  }
  ctx.logf("[临时目录] %s", tempDir);

  Result<void> outcome = runGuarded(inner, p, ctx, tempDir, flip);

  std::error_code ec;
  fs::remove_all(tempDir, ec);
  inUse.reset();
  ctx.logf("[清理] 删除临时目录: %s", tempDir);

  if (!outcome) {
    ctx.logf("生成失败: %s", outcome.error().msg);
    return outcome;
  }
  struct stat st {};
  if (::stat(p.OutputPath.c_str(), &st) == 0) {
    double mb = static_cast<double>(st.st_size) * (1.0 / 1024) * (1.0 / 1024);
    ctx.logf("视频生成完成: %s（%.2f MB）", p.OutputPath, mb);
  }
  return {};
}

namespace {

// generateInner, with the songs measured by `probe` when one is given.
Result<void> generate(const GenParams& p, const genContext& ctx, const std::string& tempDir, bool flip,
                      const std::string& output, const DurationProbe* probe) {
  const std::optional<picture> endImage = loadEndImage(p.EndEnabled, p.EndImagePath, ctx);
  const int64_t fps = p.FPS > 0 ? p.FPS : 1;

  Result<baseVideo> base;
  if (flip) {
    ctx.logf("正在渲染PDF页面 (翻页模式，逐页直送管道)...");
    base = buildFlip(p, ctx, tempDir, endImage, fps);
  } else {
    ctx.logf("正在渲染PDF页面 (滚动模式，需拼接长图)...");
    base = buildScroll(p, ctx, tempDir, endImage, fps);
  }
  if (!base) return fail(base.error());
  ctx.logf("基础视频生成完成，时长: %.1fs", base->seconds);

  std::string music;
  if (!p.MusicDir.empty() && isDir(p.MusicDir)) {
    ctx.logf("正在处理背景音乐... (目录: %s)", p.MusicDir);
    music = probe ? buildMusic(p.MusicDir, base->seconds, tempDir, ctx, *probe)
                  : buildMusic(p.MusicDir, base->seconds, tempDir, ctx);
    if (music.empty()) {
      ctx.logf("未找到音乐文件，将生成无声视频");
    } else {
      ctx.logf("背景音乐已准备完成: %s", music);
    }
  }

  ctx.logf("正在合成最终视频...");
  auto video = ensureFPS(base->path, fps, ctx, tempDir);
  if (!video) return fail(video.error());
  return addAudio(*video, music, output, ctx);
}

}  // namespace

Result<void> generateInner(const GenParams& p, const genContext& ctx, const std::string& tempDir, bool flip,
                           const std::string& output) {
  return generate(p, ctx, tempDir, flip, output, nullptr);
}

tempDirWork generateInnerMeasuring(DurationProbe probe) {
  return
      [probe = std::move(probe)](const GenParams& p, const genContext& ctx, const std::string& tempDir, bool flip,
                                 const std::string& output) { return generate(p, ctx, tempDir, flip, output, &probe); };
}

Result<void> generateVideo(const GenParams& p, const FfmpegInfo& ff, LogFn log, ProgressFn progress,
                           const std::atomic<bool>* cancel) {
  genContext ctx{ff, std::move(log), std::move(progress), cancel};
  return runJobIn(tempRoot(), p, ctx, generateInner);
}

}  // namespace plenko

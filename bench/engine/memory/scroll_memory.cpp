// One real scroll job in a process of its own, for encoder_memory.sh: the engine's scroll job
// renders a generated document and feeds the real encoder, then this prints the peak resident
// size of the program and of the encoder beside what the job's memory check counts for them.
//
//   scroll_memory pdf <file> <width pt> <height pt> <pages> [document|drawing]
//                                                             writes the document
//   scroll_memory run <file> <dpi> <pages> <ffmpeg>           runs the job and prints one line
//   scroll_memory encoder <peak file> <ffmpeg> <args...>      the encoder as the job starts it
//
// The encoder is started through this program's "encoder" mode: a child spawned by a large
// process carries that process's resident peak into its own (the kernel keeps the higher
// figure across the exec), so RUSAGE_CHILDREN of the job would be at least the program's size
// at the spawn. The small wrapper starts ffmpeg from its own few pages, and its RUSAGE_CHILDREN
// is the encoder's alone.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/fileio.h"
#include "core/format.h"
#include "engine/limits.h"
#include "engine/scroll.h"
#include "engine/timeline.h"
#include "pdfwriter.h"

namespace plenko {
namespace {

int64_t maxRssKiB(int who) {
  rusage ru{};
  ::getrusage(who, &ru);
  return ru.ru_maxrss;
}

int usage() {
  std::fputs(
      "usage: scroll_memory pdf <file> <width pt> <height pt> <pages> [document|drawing]\n"
      "       scroll_memory run <file> <dpi> <pages> <ffmpeg>\n",
      stderr);
  return 2;
}

int encoderMode(int argc, char** argv) {
  const std::string peakFile = argv[2];
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::execv(argv[3], argv + 3);
    ::_exit(127);
  }
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return 126;
  (void)argc;
  (void)writeFileAtomic(peakFile, std::to_string(maxRssKiB(RUSAGE_CHILDREN)));
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The least free memory the job's check takes for these pages on this program's processors.
uint64_t checkedNeed(const std::vector<pixelSize>& pages) {
  uint64_t lo = 0, hi = uint64_t{1} << 50;  // refused at lo, taken at hi
  while (hi - lo > 1) {
    const uint64_t mid = lo + (hi - lo) / 2;
    (checkScrollPages(pages, mid, processorCount()) ? hi : lo) = mid;
  }
  return hi;
}

int runMode(char** argv) {
  const int64_t startKiB = maxRssKiB(RUSAGE_SELF);
  const std::string pdf = argv[2];
  const int64_t dpi = std::atoll(argv[3]), pages = std::atoll(argv[4]);
  const std::string ffmpeg = argv[5];

  auto sizes = pagePixelSizes(pdf, dpi, pages, SIZE_MAX);
  if (!sizes || sizes->empty()) return std::fputs("the document gives no page sizes\n", stderr), 1;

  char tmpl[] = "/tmp/scroll_memory.XXXXXX";
  if (!::mkdtemp(tmpl)) return std::perror("mkdtemp"), 1;
  const std::string dir = tmpl;
  const std::string peakFile = dir + "/encoder_peak";
  const std::string wrapper = dir + "/encoder";
  (void)writeFileAtomic(wrapper,
                        strf("#!/bin/sh\nexec '%s' encoder '%s' '%s' \"$@\"\n", programPath(), peakFile, ffmpeg), 0755);

  // Two page heights of scroll range in about 120 frames at 30 fps, as the encoder runs had.
  GenParams p;
  p.PDFPath = pdf;
  p.DPI = dpi;
  p.PageCount = pages;
  p.Mode = "scroll";
  p.FPS = 30;
  int64_t range = 0;
  for (size_t i = 1; i < sizes->size(); ++i) range += (*sizes)[i].H;
  p.Speed = std::max<int64_t>(range / 4, 1);

  genContext ctx;
  ctx.ff.Ffmpeg = wrapper;
  int64_t W = 0, VH = 0;
  ctx.log = [&](const std::string& line) {
    long long a = 0, b = 0;
    if (std::sscanf(line.c_str(), "[滚动模式] 拼接图尺寸: %lldx%lld", &a, &b) == 2) W = a;
    if (std::sscanf(line.c_str(), "[滚动模式] 视口高度: %lld", &a) == 1) VH = a;
  };
  ctx.freeMemory = [] { return std::optional<uint64_t>(); };  // measure, never refuse
  // On a thread of its own, as the program runs its jobs: the allocator serves it from an arena
  // of that thread.
  Result<baseVideo> video = fail("not run");
  std::thread job([&] { video = buildScroll(p, ctx, dir, std::nullopt, p.FPS); });
  job.join();
  const int64_t programKiB = maxRssKiB(RUSAGE_SELF);
  const int64_t childrenKiB = maxRssKiB(RUSAGE_CHILDREN);
  const auto encoderText = readFile(peakFile);
  std::filesystem::remove_all(dir);
  if (!video) return std::fprintf(stderr, "scroll job failed: %s\n", video.error().msg.c_str()), 1;
  if (!encoderText || W == 0 || VH == 0) return std::fputs("no encoder figure\n", stderr), 1;

  const uint64_t need = checkedNeed(*sizes);
  const uint64_t encoderModel = encoderPeakBytes(W, VH, processorCount());
  std::printf(
      "pages=%zu page=%lldx%lld frame=%lldx%lld processors=%lld start_kib=%lld program_kib=%lld "
      "program_model_kib=%llu encoder_kib=%s encoder_model_kib=%llu children_kib=%lld\n",
      sizes->size(), static_cast<long long>(sizes->front().W), static_cast<long long>(sizes->front().H),
      static_cast<long long>(W), static_cast<long long>(VH), static_cast<long long>(processorCount()),
      static_cast<long long>(startKiB), static_cast<long long>(programKiB),
      static_cast<unsigned long long>((need - encoderModel) / 1024), encoderText->c_str(),
      static_cast<unsigned long long>(encoderModel / 1024), static_cast<long long>(childrenKiB));
  return 0;
}

int pdfMode(int argc, char** argv) {
  const double w = std::atof(argv[3]), h = std::atof(argv[4]);
  const int pages = std::atoi(argv[5]);
  const std::string kind = argc > 6 ? argv[6] : "document";
  if (w <= 0 || h <= 0 || pages <= 0 || (kind != "document" && kind != "drawing")) return usage();
  auto ok =
      writeFileAtomic(argv[2], kind == "drawing" ? bench::drawingPDF(w, h, pages) : bench::documentPDF(w, h, pages));
  if (!ok) return std::fprintf(stderr, "%s\n", ok.error().msg.c_str()), 1;
  return 0;
}

}  // namespace
}  // namespace plenko

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "encoder" && argc >= 4) return plenko::encoderMode(argc, argv);
  if (mode == "run" && argc == 6) return plenko::runMode(argv);
  if (mode == "pdf" && (argc == 6 || argc == 7)) return plenko::pdfMode(argc, argv);
  return plenko::usage();
}

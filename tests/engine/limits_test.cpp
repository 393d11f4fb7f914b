// The encoder's largest frame, the peak memory of a scroll job, and the free-memory reading.
#include "engine/limits.h"

#include <gtest/gtest.h>
#include <sched.h>

#include "core/process.h"
#include "engine/ffargs.h"
#include "engine/measuredruns.h"
#include "engine/scroll.h"
#include "support/child.h"
#include "support/tempdir.h"

namespace plenko {
namespace {

using testing::TempDir;

const char* kSide = "视频画面 %dx%d 超出编码器上限（宽、高均不能超过 16384 像素），请降低 DPI";
const char* kArea = "视频画面 %dx%d 超出编码器上限（(宽+128)×(高+128) 须小于 268435456），请降低 DPI";

struct sizeCase {
  int64_t w, h;
  const char* refusal;  // nullptr: taken
};
// Both limits at their edges, and the frames of real requests.
const sizeCase kSizes[] = {
    {16384, 2, nullptr},    {2, 16384, nullptr},      {16386, 2, kSide},       {2, 16386, kSide},
    {16384, 16128, nullptr}, {16384, 16130, kArea},   {16128, 16384, nullptr}, {16130, 16384, kArea},
    {1654, 2338, nullptr},   {24802, 35078, kSide},   {16384, 16386, kSide},
};

TEST(FrameLimit, SidesAndPaddedArea) {
  for (const auto& c : kSizes) {
    SCOPED_TRACE(strf("%dx%d", c.w, c.h));
    auto r = checkFrameSize(c.w, c.h);
    if (!c.refusal) {
      EXPECT_TRUE(r) << r.error().msg;
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().msg, strf(c.refusal, c.w, c.h));
    }
  }
}

// The limits are those of the installed ffmpeg with the encoder's own arguments. The raw reader's
// area check comes at the start, so it shows without a frame (a frame of those sizes costs seconds
// and gigabytes); libx264's side check comes with the first frame, which thin frames carry.
TEST(FrameLimit, TheInstalledEncoderAgrees) {
  for (const auto& c : kSizes) {
    SCOPED_TRACE(strf("%dx%d", c.w, c.h));
    const bool thin = c.w * c.h <= 16386 * 2;
    TempDir dir;
    auto child = spawnProcess({"/usr/bin/ffmpeg", encoderArgs(c.w, c.h, 30, dir / "v.mp4"), Stdio::pipe(),
                               Stdio::null(), Stdio::null()});
    ASSERT_TRUE(child) << child.error().msg;
    if (thin) (void)child->writeAll(std::string(size_t(c.w * c.h * 3), '\x40'));
    child->closeStdin();
    EXPECT_EQ(child->wait() == 0, c.refusal == nullptr);
  }
}

TEST(ScrollMemory, PeakCountsPagesTheLargestResampledStripAndTheStitchedPicture) {
  struct Case {
    const char* name;
    std::vector<pixelSize> pages;
    uint64_t want;
    pixelSize frame;  // the encoder's
  } cases[] = {
      // Same widths: nothing is resampled; pages and the stitched picture are the same size.
      {"three pages of one width", {{100, 50}, {100, 50}, {100, 50}}, 2 * 3 * 100 * 50 * 3, {100, 50}},
      // W = 1000: the narrow page becomes a 1000-row strip, held beside everything else.
      {"a narrow page", {{1000, 1000}, {500, 500}}, (1000 * 1000 + 500 * 500) * 3 + 1000 * 1000 * 3 + 1000 * 2000 * 3,
       {1000, 1000}},
      // An odd widest page (1001) is resampled to 1000 itself: 999 rows.
      {"odd widest page", {{1001, 1000}}, 1001 * 1000 * 3 + 1000 * 998 * 3 + 1000 * 998 * 3, {1000, 998}},
      // A picture lower than the viewport is padded to the viewport's rows.
      {"one row", {{10, 1}}, 10 * 1 * 3 + 10 * 2 * 3, {10, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The figure behind a refusal: one byte less than the need is refused, the need itself taken.
    // Beside the pictures the job needs their rendering, the program's own base and the encoder
    // for its frame.
    const uint64_t need =
        c.want + pageRenderBytes(c.pages) + kScrollBaseBytes + encoderPeakBytes(c.frame.W, c.frame.H, 8);
    auto atPeak = checkScrollPages(c.pages, need, 8);
    EXPECT_TRUE(atPeak) << atPeak.error().msg;
    auto below = checkScrollPages(c.pages, need - 1, 8);
    ASSERT_FALSE(below);
    EXPECT_TRUE(below.error().msg.starts_with("滚动模式需要约 ")) << below.error().msg;
  }
}

// The renderer's RGBA picture of the largest page and its copy (8 bytes a pixel) while the
// allocator may keep them; from 32 MiB a picture on they go back, and only their excess over the
// page and its stitched rows (2 bytes a pixel) counts.
TEST(ScrollMemory, RenderingCountsTheLargestPagesPicturesWhileTheAllocatorMayKeepThem) {
  struct Case {
    const char* name;
    std::vector<pixelSize> pages;
    uint64_t want;
  } cases[] = {
      {"no pages", {}, 0},
      {"one page", {{100, 50}}, 100 * 50 * 8},
      {"the page of most pixels, not the widest or the last", {{300, 10}, {40, 200}, {100, 50}}, 40 * 200 * 8},
      {"RGBA just under 32 MiB", {{2896, 2896}}, uint64_t{2896} * 2896 * 8},
      {"RGBA of exactly 32 MiB", {{2048, 4096}}, uint64_t{2048} * 4096 * 2},
      {"a small page beside a large one", {{100, 100}, {2480, 3508}}, uint64_t{2480} * 3508 * 2},
      // A page drawn in layers holds up to four more RGBA pictures (20 bytes a pixel) while it is
      // drawn: under 32 MiB two of them may stay besides (16), from there only their excess over
      // the page and its stitched rows (14) counts.
      {"a layered page", {{100, 50, true}}, 100 * 50 * 16},
      {"a layered RGBA just under 32 MiB", {{2896, 2896, true}}, uint64_t{2896} * 2896 * 16},
      {"a layered RGBA of exactly 32 MiB", {{2048, 4096, true}}, uint64_t{2048} * 4096 * 14},
      {"a layered page costs more than a larger plain one", {{120, 50}, {100, 50, true}}, 100 * 50 * 16},
      {"a plain page costs more than a smaller layered one", {{400, 50}, {100, 50, true}}, 400 * 50 * 8},
  };
  for (const auto& c : cases) EXPECT_EQ(pageRenderBytes(c.pages), c.want) << c.name;
}

TEST(ScrollMemory, RefusalNamesTheNeedThePicturesAndTheLimit) {
  // 999 A4 pages at 200 DPI (1654 × 2339 pixels): about 21.6 GB with the stitched picture, and
  // 0.4 GB more for the program and an encoder on 8 processors.
  std::vector<pixelSize> pages(999, pixelSize{1654, 2339});
  auto r = checkScrollPages(pages, uint64_t{8} << 30, 8);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().msg,
            "滚动模式需要约 22.0 GB 内存（999 页，拼接长图 1654x2336661），超过当前可用内存 8.0 GB，请减少页数或降低 DPI");

  EXPECT_TRUE(checkScrollPages(pages, std::nullopt, 8)) << "an unknown figure refuses nothing";
  EXPECT_TRUE(checkScrollPages({}, 0, 8));

  // The frame is looked at first: a first strip too tall for the encoder.
  auto tall = checkScrollPages({{1000, 20000}}, std::nullopt, 8);
  ASSERT_FALSE(tall);
  EXPECT_EQ(tall.error().msg, strf(kSide, 1000, 20000));
}

// The encoder's share against peaks of ffmpeg measured with the encoder's arguments: a job of one
// page whose frame is that size is refused when the memory falls 5 % short of what the program,
// its pictures and the measured encoder took, and taken with a quarter to spare.
TEST(ScrollMemory, TheEncodersShareFollowsItsMeasuredPeak) {
  struct Case {
    int64_t w, h, processors;
    uint64_t peakKiB;
  } cases[] = {
      // clang-format off
      {640, 906, 1, 69136},      {640, 906, 4, 88252},      {640, 906, 8, 110788},
      {1654, 2338, 1, 132948},   {1654, 2338, 4, 246420},   {1654, 2338, 8, 358464},
      {2480, 3508, 1, 224264},   {2480, 3508, 4, 444800},   {2480, 3508, 8, 702120},
      {1654, 2338, 8, 380776},  // a busier picture
      // Either side of the frame size from which libx264's bitstream buffers take whole huge pages.
      {1260, 654, 1, 73716},     {1260, 656, 1, 75748},     {1260, 654, 4, 99256},
      {1260, 656, 4, 109264},    {1260, 654, 8, 129588},    {1260, 656, 8, 151784},
      // clang-format on
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(strf("%dx%d on %d processors", c.w, c.h, c.processors));
    // The page and the stitched picture, both of the frame's size.
    const uint64_t own = kScrollBaseBytes + pageRenderBytes({{c.w, c.h}}) + static_cast<uint64_t>(c.w * c.h * 3 * 2);
    const uint64_t encoder = c.peakKiB * 1024;
    EXPECT_FALSE(checkScrollPages({{c.w, c.h}}, own + encoder * 95 / 100, c.processors));
    auto spare = checkScrollPages({{c.w, c.h}}, own + encoder * 125 / 100, c.processors);
    EXPECT_TRUE(spare) << spare.error().msg;
  }
}

// Real scroll jobs (the bench's table of measured runs): the peaks measured of the program and of
// its encoder. The model's need must cover each share of every run, and stay near their sum.
TEST(ScrollMemory, TheNeedCoversEveryMeasuredRun) {
  for (const auto& c : kMeasuredRuns) {
    SCOPED_TRACE(strf("%s at %d DPI: %d pages of %dx%d on %d processors", c.kind, c.dpi, c.pages, c.pageW, c.pageH,
                      c.processors));
    const std::vector<pixelSize> pages(c.pages, pixelSize{c.pageW, c.pageH, c.layered});
    const uint64_t program = c.programKiB * 1024, encoder = c.encoderKiB * 1024;
    const uint64_t encoderModel = encoderPeakBytes(c.frameW, c.frameH, c.processors);
    EXPECT_GE(encoderModel, encoder);
    // Refused with the measured program beside the model's encoder: the program's share covers it.
    EXPECT_FALSE(checkScrollPages(pages, program + encoderModel - 1, c.processors));
    // Taken with 30 % beside the measured sum: the model does not run far beyond the runs.
    auto near = checkScrollPages(pages, (program + encoder) * 13 / 10, c.processors);
    EXPECT_TRUE(near) << near.error().msg;
  }
}

TEST(ScrollMemory, ProcessorsAreThoseThisProgramMayRunOn) {
  cpu_set_t set;
  CPU_ZERO(&set);
  ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
  EXPECT_EQ(processorCount(), CPU_COUNT(&set));
  EXPECT_GE(processorCount(), 1);
  // Held to one processor, the program counts one, however many the machine has.
  auto inOne = testing::runInChild([&]() -> std::string {
    int first = 0;
    while (!CPU_ISSET(first, &set)) ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    if (sched_setaffinity(0, sizeof one, &one) != 0) return "cannot hold the child to one processor";
    return std::to_string(processorCount());
  });
  EXPECT_EQ(inOne, "1");
}

TEST(MemAvailable, ReadFromTheSystemsTable) {
  struct Case {
    const char* name;
    std::string text;
    std::optional<uint64_t> want;
  } cases[] = {
      {"usual table", "MemTotal:       24682156 kB\nMemFree:         1000 kB\nMemAvailable:   23427168 kB\n",
       uint64_t{23427168} * 1024},
      {"last line without line feed", "MemAvailable: 5 kB", 5120},
      {"no such line (old kernels)", "MemTotal: 100 kB\nMemFree: 50 kB\n", std::nullopt},
      {"a name that only begins alike", "MemAvailableX: 7 kB\n", std::nullopt},
      {"not a number", "MemAvailable: lots kB\n", std::nullopt},
      {"another unit", "MemAvailable: 7 MB\n", std::nullopt},
      {"beyond 64 bits in bytes", "MemAvailable: 18014398509481984 kB\n", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parseMemAvailable(c.text), c.want) << c.name;

  auto now = memAvailable();
  ASSERT_TRUE(now) << "this system has a MemAvailable line";
  EXPECT_GT(*now, 0u);
}

}  // namespace
}  // namespace plenko

// A page-flip job on real A4 pages at 200 DPI through the real ffmpeg, read back pixel by pixel:
// its frames are far larger than the pipe, so they go in by splicing, and every fade frame is
// made in the one reused transition buffer. A page the pipe still held when the buffer was
// refilled would show a later frame's colour in the decoded video.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "core/process.h"
#include "engine/job.h"
#include "frames.h"
#include "harness.h"
#include "support/media.h"
#include "support/pdfmaker.h"
#include "support/tempdir.h"

namespace plenko {
namespace {

using testing::Recorder;
using testing::rgb;
using testing::TempDir;

// Decodes the video's frames as packed RGB24 and hands each to `onFrame` as it arrives; answers
// the number of whole frames.
long decodeFrames(const std::string& video, int w, int h, const std::function<void(long, const std::string&)>& onFrame) {
  auto child = spawnProcess({"/usr/bin/ffmpeg",
                             {"-v", "error", "-i", video, "-f", "rawvideo", "-pix_fmt", "rgb24", "-"},
                             Stdio::null(), Stdio::pipe(), Stdio::null()});
  if (!child) return -1;
  const size_t frameBytes = size_t(w) * h * 3;
  std::string frame;
  long n = 0;
  child->drain(
      [&](std::string_view chunk) {
        while (!chunk.empty()) {
          size_t take = std::min(chunk.size(), frameBytes - frame.size());
          frame.append(chunk.substr(0, take));
          chunk.remove_prefix(take);
          if (frame.size() == frameBytes) {
            onFrame(n++, frame);
            frame.clear();
          }
        }
      },
      {});
  if (child->wait() != 0 || !frame.empty()) return -1;
  return n;
}

TEST(FlipJobAtA4, FadesThroughTheSplicedPipeDecodeToTheExpectedPixels) {
  TempDir root, work;
  const rgb colours[] = {{200, 30, 10}, {20, 180, 60}, {5, 40, 220}};
  std::vector<testing::pdfPageSpec> pages;
  for (rgb c : colours) pages.push_back({595.28f, 841.89f, c.r, c.g, c.b});
  testing::writePDF(work / "a4.pdf", pages);

  GenParams p;
  p.PDFPath = work / "a4.pdf";
  p.OutputPath = work / "a4.mp4";
  p.DPI = 200;
  p.PageCount = 3;
  p.FPS = 10;
  p.StaySeconds = 1;  // 10 frames a page
  p.Transition = "fade";
  p.TransitionSeconds = 0.5;  // 5 fade frames, t = 1/6 … 5/6, after 5 still frames
  Recorder rec;
  auto r = runJobIn(root.path(), p, rec.ctx(), generateInner);
  ASSERT_TRUE(r) << r.error().msg;

  // A4 at 200 DPI is 1654 × 2339 pixels; the frame is made even.
  const int W = 1654, H = 2338;
  auto info = testing::probeVideo(p.OutputPath);
  ASSERT_EQ(info.width, W);
  ASSERT_EQ(info.height, H);
  ASSERT_EQ(info.frames, 30);

  // The expected colour of each frame: still frames of a page, then its fades into the next.
  std::vector<rgb> want;
  for (int page = 0; page < 3; ++page) {
    for (int k = 0; k < 5; ++k) want.push_back(colours[page]);
    for (int k = 1; k <= 5; ++k) {
      if (page == 2) {
        want.push_back(colours[page]);
        continue;
      }
      auto f = testing::fadeFrame(1, 1, colours[page], colours[page + 1], k / 6.0);
      want.push_back({f[0], f[1], f[2]});
    }
  }

  // Points spread over the whole frame, from its first rows (spliced) to its last (copied),
  // away from the black corner square's edges, where the colour conversion blurs.
  struct point {
    int x, y;
    bool black;
  };
  std::vector<point> points = {{W / 20, H / 20, true}};
  for (int y : {8, H / 8, H / 4, H / 2, 3 * H / 4, H - 200, H - 8}) {
    for (int x : {W / 5, W / 2, W - 8}) points.push_back({x, y, false});
  }
  constexpr int kTolerance = 6;  // H.264 at CRF 18 and the 4:2:0 round trip; fade steps are 25+ apart
  long checked = 0;
  long frames = decodeFrames(p.OutputPath, W, H, [&](long n, const std::string& f) {
    ASSERT_LT(n, long(want.size()));
    for (const auto& pt : points) {
      const auto* px = reinterpret_cast<const uint8_t*>(f.data()) + (size_t(pt.y) * W + pt.x) * 3;
      const rgb e = pt.black ? rgb{0, 0, 0} : want[size_t(n)];
      const uint8_t expect[3] = {e.r, e.g, e.b};
      for (int c = 0; c < 3; ++c) {
        ASSERT_LE(std::abs(int(px[c]) - int(expect[c])), kTolerance)
            << "frame " << n << " at " << pt.x << "," << pt.y << " channel " << c << ": " << int(px[c]) << " for "
            << int(expect[c]);
      }
    }
    ++checked;
  });
  EXPECT_EQ(frames, 30);
  EXPECT_EQ(checked, 30);
}

}  // namespace
}  // namespace plenko

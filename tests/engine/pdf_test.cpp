// The PDF page source against PDFs written by MuPDF itself.
#include "engine/pdf.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "support/pdfmaker.h"
#include "support/tempdir.h"

namespace plenko {
namespace {

using testing::pdfOptions;
using testing::pdfPageSpec;
using testing::samePages;
using testing::TempDir;
using testing::writePDF;

// One page as renderPagesEach hands it to its callback: the page's index in the document, the
// count `n` passed with it, and the picture moved in.
struct rendered {
  int i, n;
  picture page;
};

// Gathers every page in the order the callback receives it. The callback always succeeds, so only
// an error from renderPagesEach itself ends the walk, and that error is passed on through fail.
Result<std::vector<rendered>> renderAll(const std::string& path, int64_t dpi, int64_t count) {
  std::vector<rendered> got;
  auto r = renderPagesEach(path, dpi, count, [&](int i, int n, picture&& p) -> Result<void> {
    got.push_back({i, n, std::move(p)});
    return {};
  });
  if (!r) return fail(r.error());
  return got;
}

// RGB of the pixel at (x, y) of a rendered page.
std::array<uint8_t, 3> pixelAt(const picture& p, int x, int y) {
  // Four bytes per pixel with R, G and B first, as the RGBA kind checked below; the fourth byte is
  // skipped.
  const uint8_t* s = p.row(y) + 4 * x;
  return {s[0], s[1], s[2]};
}

// A page size in points, the DPI asked for, and the pixel width and height the page must come out
// at.
struct sizeCase {
  float w, h;
  int64_t dpi;
  int wantW, wantH;
};

// Worked numbers: 612 points × 200/72 is exactly 1700, and 612 × 10/72 = 85.0000076 is expected to
// stay 85 rather than grow to 86. DPI 9, 0 and -300 all give the 10 DPI size. For A4, 595.28 ×
// 200/72 ≈ 1653.6 gives 1654.
TEST(PdfRender, PixelBoxIsRoundedWithTolerance) {
  const sizeCase cases[] = {
      {612, 792, 200, 1700, 2200},     // US Letter
      {612, 792, 10, 85, 110},         // 85.0000076 stays 85
      {612, 792, 9, 85, 110},          // below 10 DPI renders at 10
      {612, 792, 0, 85, 110},
      {612, 792, -300, 85, 110},
      {595.28f, 841.89f, 200, 1654, 2339},  // A4
      {100, 50, 72, 100, 50},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << " at " << c.dpi);
    // The same path is rewritten for each case, so each render sees only that case's single page.
    const std::string path = dir / "size.pdf";
    writePDF(path, {pdfPageSpec{c.w, c.h}});
    auto pages = renderAll(path, c.dpi, 1);
    ASSERT_TRUE(pages) << pages.error().msg;
    ASSERT_EQ(pages->size(), 1u);
    const picture& p = (*pages)[0].page;
    EXPECT_EQ(p.width, c.wantW);
    EXPECT_EQ(p.height, c.wantH);
    EXPECT_EQ(p.kind, pixelKind::RGBA);
    // Rows are packed at exactly four bytes per pixel with no padding, and the buffer holds stride
    // × height bytes.
    EXPECT_EQ(p.stride, static_cast<size_t>(p.width) * 4);
    EXPECT_EQ(p.pix.size(), p.stride * p.height);
  }
}

// The sizes found without rendering are those the rendering gives; a page whose resources blend
// is drawn by MuPDF as a group of its own and marked layered, a plain page is not.
TEST(PdfRender, SizesFromTheBoxesMarkThePagesDrawnInLayers) {
  TempDir dir;
  const std::string path = dir / "layers.pdf";
  pdfPageSpec faded{1190, 313};
  faded.fadedSquare = true;
  writePDF(path, {pdfPageSpec{612, 792}, faded, pdfPageSpec{1190, 313}});
  // The sizes come from the page boxes alone and are then checked against a real render of the
  // same three pages at the same DPI.
  auto sizes = pagePixelSizes(path, 200, 3, SIZE_MAX);
  ASSERT_TRUE(sizes) << sizes.error().msg;
  auto pages = renderAll(path, 200, 3);
  ASSERT_TRUE(pages) << pages.error().msg;
  ASSERT_EQ(sizes->size(), pages->size());
  // The third page has the faded page's size but no blending, so the flag must come from the
  // resources and not from the size.
  const bool wantLayered[] = {false, true, false};
  for (size_t i = 0; i < sizes->size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ((*sizes)[i].W, (*pages)[i].page.width);
    EXPECT_EQ((*sizes)[i].H, (*pages)[i].page.height);
    EXPECT_EQ((*sizes)[i].layered, wantLayered[i]);
  }
  // The faded square is drawn: half of its black multiplied over white.
  const auto grey = pixelAt((*pages)[1].page, 10, 10);
  // Half of black multiplied over white is about 127.5, hence the tolerance of 2.
  EXPECT_NEAR(grey[0], 128, 2);
}

TEST(PdfRender, PagesShowTheirContentUpright) {
  TempDir dir;
  const std::string path = dir / "colours.pdf";
  writePDF(path, {pdfPageSpec{144, 144, 255, 0, 0}, pdfPageSpec{144, 144, 0, 0, 255}});
  // Ten pages are asked of a two-page file; only the two that exist come back.
  auto pages = renderAll(path, 72, 10);
  ASSERT_TRUE(pages) << pages.error().msg;
  ASSERT_EQ(pages->size(), 2u);
  const picture& red = (*pages)[0].page;
  EXPECT_EQ(pixelAt(red, 100, 100), (std::array<uint8_t, 3>{255, 0, 0}));
  // A black pixel near the top left and a red one near the bottom left show that the page is not
  // drawn flipped.
  EXPECT_EQ(pixelAt(red, 3, 3), (std::array<uint8_t, 3>{0, 0, 0}));  // black square top-left
  EXPECT_EQ(pixelAt(red, 3, 140), (std::array<uint8_t, 3>{255, 0, 0}));
  EXPECT_EQ(pixelAt((*pages)[1].page, 100, 100), (std::array<uint8_t, 3>{0, 0, 255}));
  // Checks the alpha byte of every pixel: it starts at index 3 and steps by 4.
  for (const auto& r : *pages) {  // the pixmap starts opaque and stays so
    for (size_t k = 3; k < r.page.pix.size(); k += 4) ASSERT_EQ(r.page.pix[k], 255);
  }
}

TEST(PdfRender, PageCountArgumentChoosesTheFirstPages) {
  TempDir dir;
  const std::string path = dir / "five.pdf";
  writePDF(path, samePages(5, 72, 72));
  const struct {
    int64_t count;
    int want;
  } cases[] = {{0, 1}, {-4, 1}, {1, 1}, {3, 3}, {5, 5}, {99, 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    auto pages = renderAll(path, 10, c.count);
    ASSERT_TRUE(pages) << pages.error().msg;
    ASSERT_EQ(pages->size(), static_cast<size_t>(c.want));
    for (int i = 0; i < c.want; ++i) {
      EXPECT_EQ((*pages)[i].i, i);
      EXPECT_EQ((*pages)[i].n, c.want);
    }
  }
  // value_or(-1) makes a failure show as -1 in the message instead of throwing.
  EXPECT_EQ(pdfPageCountInner(path).value_or(-1), 5);
}

TEST(PdfRender, AllInMemoryGivesPackedRGBAndProgressBeforeEachPage) {
  TempDir dir;
  const std::string path = dir / "mixed.pdf";
  writePDF(path, {pdfPageSpec{72, 144, 0, 255, 0}, pdfPageSpec{144, 72}, pdfPageSpec{36, 36}, pdfPageSpec{72, 72},
                  pdfPageSpec{72, 72}});
  std::vector<std::pair<int, int>> progress;
  // The progress sink is called once before each page, with the page index and the total.
  auto pages = renderPages(path, 72, 5, [&](int i, int n) { progress.emplace_back(i, n); });
  ASSERT_TRUE(pages) << pages.error().msg;
  ASSERT_EQ(pages->size(), 5u);
  EXPECT_EQ(progress, (std::vector<std::pair<int, int>>{{0, 5}, {1, 5}, {2, 5}, {3, 5}, {4, 5}}));
  const int wantW[] = {72, 144, 36, 72, 72}, wantH[] = {144, 72, 36, 72, 72};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ((*pages)[i].W, wantW[i]);
    EXPECT_EQ((*pages)[i].H, wantH[i]);
    // RGB is packed at three bytes per pixel, with no alpha and no padding.
    EXPECT_EQ((*pages)[i].RGB.size(), static_cast<size_t>(wantW[i]) * wantH[i] * 3);
  }
  const auto& g = (*pages)[0].RGB;
  // Offset of pixel x=50, y=100 on the 72-wide green first page: (100 × 72 + 50) × 3 = 21750.
  const size_t mid = (100 * 72 + 50) * 3;
  EXPECT_EQ(g[mid], 0);
  EXPECT_EQ(g[mid + 1], 255);
  EXPECT_EQ(g[mid + 2], 0);

  // Without a progress sink it renders the same pages.
  auto quiet = renderPages(path, 72, 2, nullptr);
  ASSERT_TRUE(quiet) << quiet.error().msg;
  EXPECT_EQ(quiet->size(), 2u);
  // The first page of a two-page run is byte for byte the first page of the five-page run.
  EXPECT_EQ((*quiet)[0].RGB, g);
}

TEST(PdfRender, EmptyPagesAreLeftOutSilently) {
  TempDir dir;
  const std::string some = dir / "some.pdf", all = dir / "all.pdf";
  // A page whose user unit shrinks it below a thousandth of a point rounds to no pixel at all.
  const pdfPageSpec none{72, 72, 255, 255, 255, 0.00001f};
  writePDF(some, {none, pdfPageSpec{72, 72}, none, pdfPageSpec{36, 36}});
  writePDF(all, {none, none});

  // Pages 0 and 2 are skipped without error. The others keep their place in the document (1 and
  // 3), and `n` stays 4, the pages asked for, not the two delivered.
  auto each = renderAll(some, 72, 10);
  ASSERT_TRUE(each) << each.error().msg;
  ASSERT_EQ(each->size(), 2u);
  EXPECT_EQ((*each)[0].i, 1);
  EXPECT_EQ((*each)[1].i, 3);
  EXPECT_EQ((*each)[1].n, 4);
  auto mem = renderPages(some, 72, 10, nullptr);
  ASSERT_TRUE(mem) << mem.error().msg;
  ASSERT_EQ(mem->size(), 2u);
  EXPECT_EQ((*mem)[0].W, 72);
  EXPECT_EQ((*mem)[1].W, 36);

  // Only when every page is empty does each function fail, and both give the same message.
  EXPECT_EQ(renderAll(all, 72, 10).error().msg, "未能渲染出任何页面");
  EXPECT_EQ(renderPages(all, 72, 10, nullptr).error().msg, "未能渲染出任何页面");
}

TEST(PdfRender, CallbackErrorStopsAtOnceAndIsReturnedUnchanged) {
  TempDir dir;
  const std::string path = dir / "five.pdf";
  writePDF(path, samePages(5, 72, 72));
  std::vector<int> seen;
  // The callback's error on page 2 is returned as it is, and no later page is offered.
  auto r = renderPagesEach(path, 10, 5, [&](int i, int, picture&&) -> Result<void> {
    seen.push_back(i);
    if (i == 2) return fail("已取消");
    return {};
  });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().msg, "已取消");
  EXPECT_EQ(seen, (std::vector<int>{0, 1, 2}));
  // Nothing stays open: the file can go and the next call opens afresh.
  EXPECT_TRUE(pdfPageCountInner(path));
}

TEST(PdfRender, PageThatFailsToLoad) {
  TempDir dir;
  const std::string path = dir / "broken.pdf";
  // The results below show that the page at index 2 cannot be loaded; the message numbers pages
  // from one, so it reads page 3.
  writePDF(path, samePages(5, 72, 72), pdfOptions{"", 2});
  std::vector<int> seen;
  auto r = renderPagesEach(path, 10, 5, [&](int i, int, picture&&) -> Result<void> {
    seen.push_back(i);
    return {};
  });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().msg, "渲染第 3 页失败: fitz: cannot load page");
  // renderPagesEach never calls the callback for the page that fails, so only 0 and 1 are seen.
  EXPECT_EQ(seen, (std::vector<int>{0, 1}));

  std::vector<int> progress;
  auto mem = renderPages(path, 10, 5, [&](int i, int) { progress.push_back(i); });
  ASSERT_FALSE(mem);
  EXPECT_EQ(mem.error().msg, "渲染第 3 页失败: fitz: cannot load page");
  // renderPages reports progress for index 2 before trying it, so 2 appears although that page
  // fails.
  EXPECT_EQ(progress, (std::vector<int>{0, 1, 2}));

  // The pages before it still render when the job uses only those.
  auto two = renderPages(path, 10, 2, nullptr);
  ASSERT_TRUE(two) << two.error().msg;
  EXPECT_EQ(two->size(), 2u);
}

TEST(PdfOpen, Failures) {
  TempDir dir;
  writePDF(dir / "locked.pdf", samePages(2), pdfOptions{.userPassword = "secret"});
  writePDF(dir / "empty.pdf", {});
  // A valid header followed by an object cut off in the middle of its dictionary.
  testing::writeFile(dir / "damaged.pdf", "%PDF-1.7\n%\xe2\xe3\xcf\xd3\n1 0 obj <</Type /Cat");
  testing::writeFile(dir / "text.pdf", "this is no document of any kind\n");
  std::filesystem::create_directory(dir / "folder.pdf");

  const struct {
    std::string path, want;
  } cases[] = {
      {"", "PDF 文件路径为空"},
      {" \t\u3000 ", "PDF 文件路径为空"},
      {dir / "missing.pdf", "无法读取 PDF 文件: 文件不存在"},
      {dir / "folder.pdf", "无法读取 PDF 文件: 文件不存在"},
      {dir / "locked.pdf", "无法解析 PDF 文件: fitz: document needs password"},
      {dir / "damaged.pdf", "无法解析 PDF 文件: fitz: cannot open document"},
      {dir / "text.pdf", "无法解析 PDF 文件: fitz: cannot open document"},
      {dir / "empty.pdf", "PDF 文件没有任何页面"},
  };
  // All three entry points must give the same message for each case. A blank path, including one
  // made only of an ideographic space, is reported as empty, and a folder is reported as not
  // existing.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto count = pdfPageCountInner(c.path);
    ASSERT_FALSE(count);
    EXPECT_EQ(count.error().msg, c.want);
    auto each = renderPagesEach(c.path, 72, 3, [](int, int, picture&&) -> Result<void> { return {}; });
    ASSERT_FALSE(each);
    EXPECT_EQ(each.error().msg, c.want);
    auto mem = renderPages(c.path, 72, 3, nullptr);
    ASSERT_FALSE(mem);
    EXPECT_EQ(mem.error().msg, c.want);
  }
}

TEST(PdfOpen, NameAndPlaceOfTheFileDoNotMatter) {
  TempDir dir;
  std::filesystem::create_directory(dir / "sub");
  const std::string odd = dir / "sub/document.data";
  writePDF(odd, samePages(3, 72, 72));
  EXPECT_EQ(pdfPageCountInner(odd).value_or(-1), 3);

  // A relative path, with a redundant part, is made absolute against the working folder.
  const auto old = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  // The working folder is restored before the assertion, so a failure cannot leave it changed for
  // later tests.
  auto rel = pdfPageCountInner("./sub/../sub/document.data");
  std::filesystem::current_path(old);
  ASSERT_TRUE(rel) << rel.error().msg;
  EXPECT_EQ(*rel, 3);
}

}  // namespace
}  // namespace plenko

namespace plenko {
namespace {

// Counts the entries of /proc/self/fd, one per open descriptor of this process. The iterator's own
// descriptor is counted on both calls, so it cancels out.
size_t openFiles() {
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

TEST(PdfRender, NothingStaysOpenAfterAnyOutcome) {
  TempDir dir;
  writePDF(dir / "ok.pdf", samePages(3, 72, 72));
  writePDF(dir / "locked.pdf", samePages(1), pdfOptions{"pw", -1});
  writePDF(dir / "broken.pdf", samePages(3, 72, 72), pdfOptions{"", 1});
  testing::writeFile(dir / "junk.pdf", "%PDF-1.4\nnothing else");
  // The baseline is taken after the files are written, so only descriptors left by the calls under
  // test change the count; three rounds make any leak grow.
  const size_t before = openFiles();
  for (int round = 0; round < 3; ++round) {
    for (const char* f : {"ok.pdf", "locked.pdf", "broken.pdf", "junk.pdf"}) {
      (void)pdfPageCountInner(dir / f);
      (void)renderPages(dir / f, 20, 3, nullptr);
      (void)renderPagesEach(dir / f, 20, 3, [](int i, int, picture&&) -> Result<void> {
        if (i == 1) return fail("stop");
        return {};
      });
    }
  }
  EXPECT_EQ(openFiles(), before);
}

TEST(PdfRender, DocumentsRenderConcurrentlyOnSeparateThreads) {
  TempDir dir;
  std::vector<pdfPageSpec> pages;
  // Four pages whose red component is 0, 60, 120 and 180, so pages mixed up between threads would
  // differ.
  for (int i = 0; i < 4; ++i) pages.push_back(pdfPageSpec{200, 150, static_cast<uint8_t>(60 * i), 90, 200});
  writePDF(dir / "a.pdf", pages);
  // Rendered once on the main thread as the reference.
  auto want = renderPages(dir / "a.pdf", 96, 4, nullptr);
  ASSERT_TRUE(want) << want.error().msg;

  std::vector<std::thread> threads;
  std::atomic<int> mismatches{0};
  for (int t = 0; t < 4; ++t) {
    // Odd threads only count pages, while even threads render all four and compare them byte for
    // byte. Each problem bumps the atomic counter, so the only expectation runs on the main thread
    // after every join.
    threads.emplace_back([&, t] {
      for (int k = 0; k < 5; ++k) {
        if (t % 2) {
          if (pdfPageCountInner(dir / "a.pdf").value_or(0) != 4) ++mismatches;
          continue;
        }
        auto got = renderPages(dir / "a.pdf", 96, 4, nullptr);
        if (!got || got->size() != want->size()) {
          ++mismatches;
          continue;
        }
        for (size_t i = 0; i < got->size(); ++i) {
          if ((*got)[i].RGB != (*want)[i].RGB) ++mismatches;
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
}  // namespace plenko

// The PDF page source. MuPDF reports failures by longjmp (fz_try / fz_catch), so every MuPDF call
// sits in small C-style functions below that hold no C++ object across a fz_try; their outcome
// becomes an error value at the edge.
#include "engine/pdf.h"

extern "C" {
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
}

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <new>

#include "core/paths.h"
#include "core/util.h"

namespace plenko {

namespace {

constexpr size_t kStoreLimit = 268435456;  // 256 MiB of MuPDF's resource store per context
constexpr int kNoCacheHint = 2;            // FZ_NO_CACHE

// Lock number 1 guards state that every context of the process shares.
std::mutex sharedLock1;

// Why a MuPDF step failed; the texts travel inside the messages.
enum class fzFail { none, noFile, context, open, password, count, loadPage, pixmap, run, samples, render };

const char* reasonText(fzFail f) {
  static constexpr const char* kText[] = {
      "",
      "fitz: no such file",
      "fitz: cannot create context",
      "fitz: cannot open document",
      "fitz: document needs password",
      "fitz: cannot count pages",
      "fitz: cannot load page",
      "fitz: cannot create pixmap",
      "fitz: cannot run page contents",
      "fitz: cannot get pixmap samples",
      "fitz: cannot render page",
  };
  static_assert(std::size(kText) == static_cast<size_t>(fzFail::render) + 1, "one text per reason");
  return kText[static_cast<int>(f)];
}

void noWarning(void*, const char*) {}

}  // namespace

struct pdfDocument {
  std::mutex locks[FZ_LOCK_MAX];
  fz_locks_context lockFns{};
  fz_context* ctx = nullptr;
  fz_document* doc = nullptr;
};

namespace {

void lockFn(void* user, int n) { (n == 1 ? sharedLock1 : static_cast<pdfDocument*>(user)->locks[n]).lock(); }
void unlockFn(void* user, int n) { (n == 1 ? sharedLock1 : static_cast<pdfDocument*>(user)->locks[n]).unlock(); }

fzFail openDoc(fz_context* ctx, const char* file, fz_document** out) {
  fz_document* volatile doc = nullptr;
  volatile fzFail stage = fzFail::open;
  fz_try(ctx) {
    fz_register_document_handlers(ctx);
    doc = fz_open_document(ctx, file);
    stage = fzFail::password;
    if (fz_needs_password(ctx, doc)) fz_throw(ctx, FZ_ERROR_GENERIC, "document needs password");
  }
  fz_catch(ctx) {
    fz_drop_document(ctx, doc);
    return stage;
  }
  *out = doc;
  return fzFail::none;
}

fzFail countPages(fz_context* ctx, fz_document* doc, int* n) {
  fz_try(ctx) { *n = fz_count_pages(ctx, doc); }
  fz_catch(ctx) { return fzFail::count; }
  return fzFail::none;
}

// The scale of a rendering at `dpi`, raised to 10 DPI.
float renderScale(int64_t dpi) { return static_cast<float>(static_cast<double>(std::max<int64_t>(dpi, 10)) / 72.0); }

// The pixel box of a page at `scale`: the rendered pixmap covers exactly this box.
fz_irect pixelBox(fz_context* ctx, fz_page* page, float scale) {
  return fz_round_rect(fz_transform_rect(fz_bound_page(ctx, page), fz_scale(scale, scale)));
}

// Page i's pixel box at `scale`, without rendering it, and whether the renderer draws it in
// layers (MuPDF marks a page whose resources use transparency or blending, and draws it as a group).
fzFail boundPage(fz_context* ctx, fz_document* doc, int i, float scale, fz_irect* out, bool* layered) {
  fz_page* volatile page = nullptr;
  volatile fzFail stage = fzFail::loadPage;
  fz_try(ctx) {
    page = fz_load_page(ctx, doc, i);
    stage = fzFail::render;
    *out = pixelBox(ctx, page, scale);
    const pdf_page* pdfPage = pdf_page_from_fz_page(ctx, page);
    *layered = pdfPage && pdfPage->transparency;
  }
  fz_always(ctx) { fz_drop_page(ctx, page); }
  fz_catch(ctx) { return stage; }
  return fzFail::none;
}

// Renders page i at `scale` onto an opaque white RGBA pixmap; on success the caller owns *out.
fzFail renderPixmap(fz_context* ctx, fz_document* doc, int i, float scale, fz_pixmap** out) {
  fz_page* volatile page = nullptr;
  fz_pixmap* volatile pix = nullptr;
  fz_device* volatile dev = nullptr;
  volatile fzFail stage = fzFail::loadPage;
  fz_try(ctx) {
    page = fz_load_page(ctx, doc, i);
    stage = fzFail::render;
    const fz_matrix m = fz_scale(scale, scale);
    const fz_irect box = pixelBox(ctx, page, scale);
    stage = fzFail::pixmap;
    pix = fz_new_pixmap_with_bbox(ctx, fz_device_rgb(ctx), box, nullptr, 1);
    fz_clear_pixmap_with_value(ctx, pix, 255);
    stage = fzFail::render;
    dev = fz_new_draw_device(ctx, m, pix);
    fz_enable_device_hints(ctx, dev, kNoCacheHint);
    stage = fzFail::run;
    fz_run_page_contents(ctx, page, dev, fz_identity, nullptr);
    fz_run_page_annots(ctx, page, dev, fz_identity, nullptr);
    fz_run_page_widgets(ctx, page, dev, fz_identity, nullptr);
    fz_close_device(ctx, dev);
  }
  fz_always(ctx) {
    fz_drop_device(ctx, dev);
    fz_drop_page(ctx, page);
  }
  fz_catch(ctx) {
    fz_drop_pixmap(ctx, pix);
    return stage;
  }
  *out = pix;
  return fzFail::none;
}

// Drops a pixmap when the copy out of it is done or has failed.
struct pixmapDropper {
  fz_context* ctx;
  void operator()(fz_pixmap* pix) const { fz_drop_pixmap(ctx, pix); }
};

// Page i as an RGBA picture over its pixel box.
Result<picture> renderPage(pdfDocument& d, int i, int64_t dpi) {
  const float scale = renderScale(dpi);
  fz_pixmap* rendered = nullptr;
  const fzFail f = renderPixmap(d.ctx, d.doc, i, scale, &rendered);
  if (f != fzFail::none) return fail("渲染第 %d 页失败: %v", i + 1, reasonText(f));
  const std::unique_ptr<fz_pixmap, pixmapDropper> held(rendered, pixmapDropper{d.ctx});
  fz_pixmap* pix = held.get();
  picture p;
  p.x0 = fz_pixmap_x(d.ctx, pix);
  p.y0 = fz_pixmap_y(d.ctx, pix);
  p.width = fz_pixmap_width(d.ctx, pix);
  p.height = fz_pixmap_height(d.ctx, pix);
  p.kind = pixelKind::RGBA;
  p.stride = static_cast<size_t>(p.width) * 4;
  const unsigned char* samples = fz_pixmap_samples(d.ctx, pix);
  const size_t srcStride = static_cast<size_t>(fz_pixmap_stride(d.ctx, pix));
  if (p.empty()) return p;  // nothing to copy: the page is skipped by the callers
  if (!samples || fz_pixmap_components(d.ctx, pix) != 4) {
    return fail("渲染第 %d 页失败: %v", i + 1, reasonText(fzFail::samples));
  }
  try {
    p.pix.resize(p.stride * p.height);
  } catch (const std::bad_alloc&) {
    return fail("渲染第 %d 页失败: %v", i + 1, reasonText(fzFail::pixmap));
  }
  for (int y = 0; y < p.height; ++y) std::memcpy(p.row(y), samples + y * srcStride, p.stride);
  return p;
}

// An open document with its page count, which is at least 1.
struct countedDocument {
  openDocument doc;
  int count = 0;
};
Result<countedDocument> openCounted(const std::string& path) {
  auto doc = openPDF(path);
  if (!doc) return fail(doc.error());
  int count = 0;
  if (const fzFail f = countPages((*doc)->ctx, (*doc)->doc, &count); f != fzFail::none) {
    return fail("无法解析 PDF 文件: %v", reasonText(f));
  }
  if (count <= 0) return fail("PDF 文件没有任何页面");
  return countedDocument{std::move(*doc), count};
}

// The document with the number of its pages a job uses as its count.
Result<countedDocument> openForRender(const std::string& path, int64_t pageCount) {
  auto opened = openCounted(path);
  if (!opened) return opened;
  const int64_t want = std::max<int64_t>(pageCount, 1);
  opened->count = static_cast<int>(std::min<int64_t>(opened->count, want));
  return opened;
}

}  // namespace

void pdfDocumentCloser::operator()(pdfDocument* d) const {
  if (!d) return;
  if (d->ctx) {
    fz_try(d->ctx) { fz_drop_document(d->ctx, d->doc); }
    fz_catch(d->ctx) {}
    fz_drop_context(d->ctx);
  }
  delete d;
}

Result<openDocument> openPDF(const std::string& path) {
  if (trimSpace(path).empty()) return fail("PDF 文件路径为空");
  if (!isRegularFile(path)) return fail("无法读取 PDF 文件: 文件不存在");  // a pipe or device may never end
  std::string file = cleanPath(path);
  if (!file.starts_with('/')) {
    std::error_code ec;
    const auto cwd = std::filesystem::current_path(ec);
    if (ec) return fail("无法解析 PDF 文件: %v", ec.message());
    file = joinPath(cwd.string(), file);
  }

  openDocument d(new pdfDocument);
  d->lockFns = fz_locks_context{d.get(), lockFn, unlockFn};
  d->ctx = fz_new_context(nullptr, &d->lockFns, kStoreLimit);
  if (!d->ctx) return fail("无法解析 PDF 文件: %v", reasonText(fzFail::context));
  fz_set_warning_callback(d->ctx, noWarning, nullptr);

  fz_document* doc = nullptr;
  fzFail f = openDoc(d->ctx, file.c_str(), &doc);
  if (f == fzFail::open && !isFile(file)) f = fzFail::noFile;  // it went away after the check above
  if (f != fzFail::none) return fail("无法解析 PDF 文件: %v", reasonText(f));
  d->doc = doc;
  return d;
}

Result<int64_t> pdfPageCountInner(const std::string& path) {
  auto opened = openCounted(path);
  if (!opened) return fail(opened.error());
  return opened->count;
}

Result<std::vector<pixelSize>> pagePixelSizes(const std::string& path, int64_t dpi, int64_t pageCount, size_t most) {
  auto opened = openForRender(path, pageCount);
  if (!opened) return fail(opened.error());
  const float scale = renderScale(dpi);
  std::vector<pixelSize> sizes;
  for (int i = 0; i < opened->count && sizes.size() < most; ++i) {
    fz_irect box{};
    bool layered = false;
    if (boundPage((*opened->doc).ctx, (*opened->doc).doc, i, scale, &box, &layered) != fzFail::none) break;
    const int64_t w = int64_t{box.x1} - box.x0, h = int64_t{box.y1} - box.y0;
    if (w > 0 && h > 0) sizes.push_back({w, h, layered});
  }
  return sizes;
}

Result<void> renderPagesEach(const std::string& path, int64_t dpi, int64_t pageCount, const pageCallback& onPage) {
  auto opened = openForRender(path, pageCount);
  if (!opened) return fail(opened.error());
  const int64_t d = std::max<int64_t>(dpi, 10);
  int delivered = 0;
  for (int i = 0; i < opened->count; ++i) {
    auto page = renderPage(*opened->doc, i, d);
    if (!page) return fail(page.error());
    if (page->empty()) continue;
    if (auto r = onPage(i, opened->count, std::move(*page)); !r) return r;
    ++delivered;
  }
  if (delivered == 0) return fail("未能渲染出任何页面");
  return {};
}

Result<std::vector<pageImage>> renderPages(const std::string& path, int64_t dpi, int64_t pageCount,
                                           const renderProgressFn& progress) {
  auto opened = openForRender(path, pageCount);
  if (!opened) return fail(opened.error());
  const int64_t d = std::max<int64_t>(dpi, 10);
  std::vector<pageImage> pages;
  pages.reserve(opened->count);
  for (int i = 0; i < opened->count; ++i) {
    if (progress) progress(i, opened->count);
    auto page = renderPage(*opened->doc, i, d);
    if (!page) return fail(page.error());
    rgbImage rgb = toRGBBytes(*page);
    if (rgb.W <= 0 || rgb.H <= 0) continue;
    pages.push_back(std::move(rgb));
  }
  if (pages.empty()) return fail("未能渲染出任何页面");
  return pages;
}

}  // namespace plenko

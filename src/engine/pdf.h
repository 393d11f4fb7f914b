#pragma once
// The PDF page source: the only code that talks to MuPDF. Every operation opens the document
// itself, with a MuPDF context of its own, and closes both before it returns.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/error.h"
#include "engine/frame.h"
#include "engine/limits.h"

namespace plenko {

// One rendered page as packed RGB24 (W, H at least 1; RGB holds W × H × 3 bytes).
using pageImage = rgbImage;

// An open document with its own context; closing releases the document, then the context.
struct pdfDocument;
struct pdfDocumentCloser {
  void operator()(pdfDocument* d) const;
};
using openDocument = std::unique_ptr<pdfDocument, pdfDocumentCloser>;

// Opens a PDF (any kind of document MuPDF reads; the name's extension is not looked at). A path
// that is no regular file (a folder, a pipe, a device) is a missing file.
// Errors: "PDF 文件路径为空", "无法读取 PDF 文件: 文件不存在", "无法解析 PDF 文件: %v" with the reason
// "fitz: no such file", "fitz: cannot create context", "fitz: cannot open document" or
// "fitz: document needs password".
Result<openDocument> openPDF(const std::string& path);

// The number of pages (at least 1). Errors: those of openPDF, "PDF 文件没有任何页面".
Result<int64_t> pdfPageCountInner(const std::string& path);

// Called once per rendered, non-empty page with (page index from 0, pages used, the page). The
// page is an opaque RGBA picture whose rectangle is the page's pixel box; the callee owns it.
using pageCallback = std::function<Result<void>(int i, int n, picture&& page)>;

// Called before page i of n is rendered.
using renderProgressFn = std::function<void(int i, int n)>;

// Renders the first max(pageCount, 1) pages (at most all of them) at max(dpi, 10) DPI and hands
// each to `onPage` as soon as it is rendered; nothing is kept. A page of zero width or height is
// skipped. The callback's first error is returned unchanged and ends the rendering.
// Errors: those of pdfPageCountInner, "渲染第 %d 页失败: %v" (page counted from 1, with a reason
// "fitz: cannot load page", "fitz: cannot create pixmap", "fitz: cannot run page contents" or
// "fitz: cannot get pixmap samples"), "未能渲染出任何页面".
Result<void> renderPagesEach(const std::string& path, int64_t dpi, int64_t pageCount, const pageCallback& onPage);

// The pixel sizes of the pages renderPagesEach and renderPages deliver, in order, found from the
// page boxes without rendering, each marked layered when the renderer draws it as a transparency
// group: at most `most` of them, ending early at a page that cannot be loaded (the rendering then
// fails there). Errors: those of pdfPageCountInner.
Result<std::vector<pixelSize>> pagePixelSizes(const std::string& path, int64_t dpi, int64_t pageCount, size_t most);

// The same pages, all kept in memory as packed RGB24 in page order; `progress` (may be empty) is
// called before each page. On any failure no list is returned.
Result<std::vector<pageImage>> renderPages(const std::string& path, int64_t dpi, int64_t pageCount,
                                           const renderProgressFn& progress);

}  // namespace plenko

/*
 * Builds PDF files for tests with MuPDF. writePDF owns the context and hands the page specs to
 * build, which makes every MuPDF call inside fz_try and reports failure as text that writePDF
 * turns into an exception. Each page is its colour filled edge to edge with a black rectangle in
 * its top left corner, optionally drawn through a half-transparent multiply state. Options can
 * break one page-tree entry or encrypt the file with a password.
 */
#include "support/pdfmaker.h"

extern "C" {
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
}

#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace plenko::testing {

namespace {

void contentFor(char* buf, size_t n, const pdfPageSpec& p) {
  // Colours come as 0 to 255 and are scaled to PDF's 0 to 1, so r 255 gives 1.0000; on a 200x100
  // page the black box is 20x10 at x 0, y 90.
  std::snprintf(buf, n, "%.4f %.4f %.4f rg 0 0 %.4f %.4f re f %s0 0 0 rg 0 %.4f %.4f %.4f re f", p.r / 255.0,
                p.g / 255.0, p.b / 255.0, p.w, p.h, p.fadedSquare ? "/Faded gs " : "", p.h * 0.9, p.w * 0.1, p.h * 0.1);
}

// All MuPDF work, with no C++ object alive across the fz_try. Answers the failure text or "".
void build(fz_context* ctx, const char* path, const pdfPageSpec* pages, int count, const pdfOptions* o,
           char* err, size_t errSize) {
  // volatile because fz_try is built on setjmp: locals changed inside the try are only reliably
  // read in fz_always after a longjmp when they are volatile.
  pdf_document* volatile doc = nullptr;
  fz_buffer* volatile contents = nullptr;
  pdf_obj* volatile resources = nullptr;
  pdf_obj* volatile page = nullptr;
  fz_try(ctx) {
    doc = pdf_create_document(ctx);
    for (int i = 0; i < count; ++i) {
      char text[256];
      contentFor(text, sizeof text, pages[i]);
      contents = fz_new_buffer_from_copied_data(ctx, reinterpret_cast<const unsigned char*>(text), strlen(text));
      resources = pdf_new_dict(ctx, doc, 1);
      if (pages[i].fadedSquare) {
        pdf_obj* states = pdf_dict_put_dict(ctx, resources, PDF_NAME(ExtGState), 1);
        pdf_dict_puts_drop(ctx, states, "Faded", pdf_new_dict(ctx, doc, 2));
        pdf_obj* faded = pdf_dict_gets(ctx, states, "Faded");
        pdf_dict_put_real(ctx, faded, PDF_NAME(ca), 0.5);
        pdf_dict_put(ctx, faded, PDF_NAME(BM), PDF_NAME(Multiply));
      }
      // pdf_add_page only makes the page object; pdf_insert_page at -1 appends it to the end of
      // the page tree.
      page = pdf_add_page(ctx, doc, fz_make_rect(0, 0, pages[i].w, pages[i].h), 0, resources, contents);
      // Set only when positive, so pages without a UserUnit keep the PDF default.
      if (pages[i].userUnit > 0) pdf_dict_put_real(ctx, page, PDF_NAME(UserUnit), pages[i].userUnit);
      pdf_insert_page(ctx, doc, -1, page);
      // Each object is dropped and nulled as soon as it is done with, so fz_always drops only what
      // a failing round left behind.
      pdf_drop_obj(ctx, page);
      page = nullptr;
      pdf_drop_obj(ctx, resources);
      resources = nullptr;
      fz_drop_buffer(ctx, contents);
      contents = nullptr;
    }
    // A negative or too large brokenPage leaves the page tree as it is.
    if (o->brokenPage >= 0 && o->brokenPage < count) {
      // A kid that claims one page but holds none: the page tree lookup for it fails.
      pdf_obj* kids = pdf_dict_getp(ctx, pdf_trailer(ctx, doc), "Root/Pages/Kids");
      pdf_obj* bad = pdf_add_new_dict(ctx, doc, 3);
      pdf_dict_put(ctx, bad, PDF_NAME(Type), PDF_NAME(Pages));
      pdf_dict_put_int(ctx, bad, PDF_NAME(Count), 1);
      pdf_dict_put_array(ctx, bad, PDF_NAME(Kids), 0);
      // Replaces that entry of the root Kids, e.g. 1 in a three-page file: the tree still counts
      // three pages, but the second resolves to an empty Pages node.
      pdf_array_put(ctx, kids, o->brokenPage, bad);
      // The array keeps its own reference, so this one is dropped.
      pdf_drop_obj(ctx, bad);
    }
    pdf_write_options opts = pdf_default_write_options;
    if (!o->userPassword.empty()) {
      opts.do_encrypt = PDF_ENCRYPT_AES_256;
      std::snprintf(opts.upwd_utf8, sizeof opts.upwd_utf8, "%s", o->userPassword.c_str());
      // The owner password is the user password with "-owner" appended; permissions -1 sets every
      // bit, granting every permission.
      std::snprintf(opts.opwd_utf8, sizeof opts.opwd_utf8, "%s-owner", o->userPassword.c_str());
      opts.permissions = -1;
    }
    pdf_save_document(ctx, doc, path, &opts);
  }
  fz_always(ctx) {
    pdf_drop_obj(ctx, page);
    pdf_drop_obj(ctx, resources);
    fz_drop_buffer(ctx, contents);
    pdf_drop_document(ctx, doc);
  }
  // The message is copied into the caller's buffer, cut to errSize; err stays empty when nothing
  // failed.
  fz_catch(ctx) { std::snprintf(err, errSize, "%s", fz_caught_message(ctx)); }
}

struct contextDrop {
  void operator()(fz_context* ctx) const { fz_drop_context(ctx); }
};

}  // namespace

void writePDF(const std::string& path, const std::vector<pdfPageSpec>& pages, const pdfOptions& opts) {
  // contextDrop frees the context on every way out, the throws below included.
  const std::unique_ptr<fz_context, contextDrop> ctx(fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT));
  if (!ctx) throw std::runtime_error("cannot create MuPDF context");
  char err[512] = "";
  build(ctx.get(), path.c_str(), pages.data(), static_cast<int>(pages.size()), &opts, err, sizeof err);
  // A non-empty err means fz_catch ran inside build.
  if (*err) throw std::runtime_error(std::string("writePDF: ") + err);
}

std::vector<pdfPageSpec> samePages(int n, float w, float h) {
  // Only w and h are given; the other members of each spec take their defaults.
  return std::vector<pdfPageSpec>(static_cast<size_t>(n), pdfPageSpec{w, h});
}

}  // namespace plenko::testing

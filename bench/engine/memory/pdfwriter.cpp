/*
 * Builds whole PDF files as strings for the memory runs. Each public function lists its objects in
 * a fixed order: catalog, page tree, font, one shared fourth object, then a page and its content
 * stream for each page. pdfFile numbers these objects from 1 and appends the cross-reference table
 * of byte offsets and the trailer. Page i is therefore object 5+2i and its contents 6+2i, and both
 * the Kids list and each /Contents reference rely on that order. All pixels and text come from
 * fixed seeds, so the same arguments give the same bytes.
 */
#include "pdfwriter.h"

#include <cstdint>
#include <vector>

#include "core/format.h"

namespace plenko::bench {
namespace {

// At three bytes a pixel, the raw picture is 480 × 360 × 3 = 518,400 bytes.
constexpr int kImageW = 480, kImageH = 360;

// A gradient under blocks of noise, as a photograph has both smooth and busy parts.
std::string pictureBytes() {
  std::string px(size_t{kImageW} * kImageH * 3, '\0');
  // The generator advances once per pixel in row order from a fixed seed, so every call returns
  // the same bytes.
  uint32_t seed = 12345;
  for (int y = 0; y < kImageH; ++y) {
    for (int x = 0; x < kImageW; ++x) {
      seed = seed * 1664525u + 1013904223u;
      // Noise only fills the 40-pixel blocks where (x/40 + y/40) is odd, in a checkerboard. For
      // example, (45, 10) gives 1 and is noisy, while (10, 10) gives 0 and stays smooth. seed >>
      // 26 ranges from 0 to 63.
      const int noise = ((x / 40 + y / 40) % 2) ? static_cast<int>(seed >> 26) : 0;
      uint8_t* p = reinterpret_cast<uint8_t*>(&px[(size_t(y) * kImageW + x) * 3]);
      // The `& 255` wraps channels past 255 instead of clamping them.
      p[0] = static_cast<uint8_t>((x * 255 / kImageW + noise) & 255);
      p[1] = static_cast<uint8_t>((y * 255 / kImageH + noise * 2) & 255);
      p[2] = static_cast<uint8_t>((128 + (x - y) / 4 + noise) & 255);
    }
  }
  return px;
}

const char* const kWords[] = {"memory", "scroll", "page",   "render",   "frame", "encoder",  "picture",
                              "stitch", "width",  "height", "viewport", "speed", "document", "pixel"};

std::string pageContent(double w, double h, int page) {
  // For an A4 width of 595.28, the margin is 47.62.
  const double m = w * 0.08;  // margin
  std::string s = strf("q 0.97 0.96 0.93 rg 0 0 %.2f %.2f re f Q\n", w, h);
  s +=
      strf("BT /F1 %.1f Tf %.2f %.2f Td (Section %d: a page of the memory run) Tj ET\n", h * 0.035, m, h - m, page + 1);
  // The picture across the upper half, keeping its proportions.
  const double iw = w - 2 * m, ih = iw * kImageH / kImageW * 0.6;
  // Puts the picture's top 1.6 margins below the page top. On A4: iw 500.04, ih 225.02, iy 841.89
  // − 76.20 − 225.02 = 540.68.
  const double iy = h - m * 1.6 - ih;
  // cm scales the image's unit square to iw × ih and moves it to (m, iy).
  s += strf("q %.2f 0 0 %.2f %.2f %.2f cm /Im1 Do Q\n", iw, ih, m, iy);
  // Bars on the right, text on the left below the picture.
  for (int b = 0; b < 6; ++b) {
    // Heights take 0.2 to 0.85 of the room below the picture, rotating with (b + page) % 6 so
    // neighbouring pages differ.
    const double bh = (iy - 2 * m) * (0.2 + 0.13 * ((b + page) % 6));
    s += strf("%.2f %.2f %.2f rg %.2f %.2f %.2f %.2f re f\n", 0.2 + 0.1 * b, 0.4, 0.8 - 0.1 * b,
              w * 0.62 + b * w * 0.05, m, w * 0.035, bh);
  }
  const double size = h * 0.014;
  // TL sets the leading to 1.4 × size, the same step as the loop below, so each T* moves down one
  // written line.
  s += strf("BT /F1 %.2f Tf %.2f TL %.2f %.2f Td\n", size, size * 1.4, m, iy - m * 0.6);
  // The seed depends only on the page index, so pages differ from each other while each page stays
  // the same from run to run.
  uint32_t seed = static_cast<uint32_t>(page) * 7919u + 1;
  for (double y = iy - m * 0.6; y > m; y -= size * 1.4) {
    std::string line;
    for (int k = 0; k < 7; ++k) {
      seed = seed * 1103515245u + 12345u;
      line += kWords[(seed >> 16) % std::size(kWords)];
      line += ' ';
    }
    s += "(" + line + ") Tj T*\n";
  }
  s += "ET\n";
  return s;
}

// The drawing's layer: a frame, a grid of thin lines, bars and a row of labels.
std::string drawingContent(double w, double h, int page) {
  const double m = h * 0.05;
  // Paints the page shading first, then opens a layer under the Faded soft-mask state for all
  // strokes, bars and labels.
  std::string s = "q /Sh1 sh Q\nq /Faded gs 0.1 0.1 0.2 RG 0.3 w\n";
  s += strf("%.2f %.2f %.2f %.2f re S\n", m, m, w - 2 * m, h - 2 * m);
  for (double x = m; x < w - m; x += w / 80) s += strf("%.2f %.2f m %.2f %.2f l S\n", x, m, x, h - m);
  for (double y = m; y < h - m; y += h / 20) s += strf("%.2f %.2f m %.2f %.2f l S\n", m, y, w - m, y);
  for (int b = 0; b < 30; ++b) {
    s += strf("%.2f 0.4 %.2f rg %.2f %.2f %.2f %.2f re f\n", 0.2 + 0.02 * b, 0.8 - 0.02 * b, m + b * w / 32, m, w / 80,
              (h - 3 * m) * (0.2 + 0.025 * ((b + page) % 30)));
  }
  s += strf("0 g BT /F1 %.1f Tf", h * 0.03);
  // Each label gets its own absolute Tm, so the 40 labels sit w/41 apart along one row.
  for (int k = 0; k < 40; ++k) s += strf(" 1 0 0 1 %.2f %.2f Tm (label %d) Tj", m + k * w / 41, h - 2 * m, k);
  s += " ET\nQ\n";
  return s;
}

// A PDF of the given objects (numbered from 1 in order; the first is the catalog).
std::string pdfFile(const std::vector<std::string>& objects) {
  std::string out = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  for (const auto& body : objects) {
    // Each offset is recorded before its header is written, so it points at "N 0 obj". N is the
    // count after the push, starting at 1.
    offsets.push_back(out.size());
    out += strf("%d 0 obj\n", offsets.size()) + body + "\nendobj\n";
  }
  const size_t xref = out.size();
  // The count includes free entry 0. Each entry is 20 bytes: a ten-digit zero-padded offset, the
  // generation number and a type flag.
  out += strf("xref\n0 %d\n0000000000 65535 f \n", offsets.size() + 1);
  for (size_t at : offsets) {
    std::string n = std::to_string(at);
    out += std::string(10 - n.size(), '0') + n + " 00000 n \n";
  }
  out += strf("trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n", offsets.size() + 1, xref);
  return out;
}

}  // namespace

std::string drawingPDF(double w, double h, int pages) {
  // 1 catalog, 2 page tree, 3 font, 4 the soft mask's group, then a page and its contents for each.
  std::string kids;
  // For 3 pages, Kids is "5 0 R 7 0 R 9 0 R ".
  for (int i = 0; i < pages; ++i) kids += strf("%d 0 R ", 5 + 2 * i);
  // An axial shading from white at x = 0 to `to` at x = w, extended past both ends.
  const auto gradient = [&](const char* to) {
    return strf(
        "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 %.2f 0] /Function << /FunctionType 2 "
        "/Domain [0 1] /C0 [1 1 1] /C1 [%s] /N 1 >> /Extend [true true] >>",
        w, to);
  };
  std::vector<std::string> objects{
      "<< /Type /Catalog /Pages 2 0 R >>",
      strf("<< /Type /Pages /Kids [%s] /Count %d >>", kids, pages),
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
  };
  const std::string mask = "/Sh1 sh";
  // Object 4 is a transparency-group form painting a gradient that ends dark. Each page's Faded
  // state uses it as a luminosity soft mask, so /Length must match the 7-byte mask stream.
  objects.push_back(
      strf("<< /Type /XObject /Subtype /Form /BBox [0 0 %.2f %.2f] /Group << /S /Transparency "
           "/CS /DeviceRGB >> /Resources << /Shading << /Sh1 %s >> >> /Length %d >>\nstream\n%s\nendstream",
           w, h, gradient("0.2 0.2 0.2"), mask.size(), mask));
  for (int i = 0; i < pages; ++i) {
    objects.push_back(
        strf("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %.2f %.2f] /Contents %d 0 R "
             "/Group << /S /Transparency /CS /DeviceRGB >> /Resources << /Font << /F1 3 0 R >> "
             "/Shading << /Sh1 %s >> /ExtGState << /Faded << /SMask << /S /Luminosity /G 4 0 R >> >> "
             ">> >> >>",
             w, h, 6 + 2 * i, gradient("0.8 0.9 1")));
    const std::string c = drawingContent(w, h, i);
    objects.push_back(strf("<< /Length %d >>\nstream\n%s\nendstream", c.size(), c));
  }
  return pdfFile(objects);
}

std::string documentPDF(double w, double h, int pages) {
  // 1 catalog, 2 page tree, 3 font, 4 picture, then a page and its contents for each page.
  std::string kids;
  for (int i = 0; i < pages; ++i) kids += strf("%d 0 R ", 5 + 2 * i);
  // The picture goes into object 4 unfiltered, and its byte count, 518,400, becomes /Length.
  const std::string px = pictureBytes();
  std::vector<std::string> objects{
      "<< /Type /Catalog /Pages 2 0 R >>",
      strf("<< /Type /Pages /Kids [%s] /Count %d >>", kids, pages),
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
      strf("<< /Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceRGB /BitsPerComponent 8 "
           "/Length %d >>\nstream\n",
           kImageW, kImageH, px.size()) +
          px + "\nendstream",
  };
  for (int i = 0; i < pages; ++i) {
    objects.push_back(
        strf("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %.2f %.2f] /Contents %d 0 R "
             "/Resources << /Font << /F1 3 0 R >> /XObject << /Im1 4 0 R >> >> >>",
             w, h, 6 + 2 * i));
    const std::string c = pageContent(w, h, i);
    // /Length is taken from the content's own size, so it always matches the stream placed between
    // the keywords.
    objects.push_back(strf("<< /Length %d >>\nstream\n", c.size()) + c + "\nendstream");
  }
  return pdfFile(objects);
}

}  // namespace plenko::bench

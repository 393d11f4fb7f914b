#pragma once
// PDF fixtures written with MuPDF's own PDF writer.
#include <cstdint>
#include <string>
#include <vector>

namespace plenko::testing {

// One page: its size in points, filled with one colour, with a black square of a tenth of each
// side in its top-left corner (so that orientation can be checked).
struct pdfPageSpec {
  float w = 612;
  float h = 792;
  uint8_t r = 255, g = 255, b = 255;
  float userUnit = 0;        // > 0: the page's /UserUnit (points per unit), which scales its box
  bool fadedSquare = false;  // the square drawn half transparent, through a graphics state of the page
};

struct pdfOptions {
  std::string userPassword;  // non-empty: AES-256 encryption with this user password
  int brokenPage = -1;       // this page index is replaced by a page-tree node MuPDF cannot load
};

// Writes the PDF; throws std::runtime_error when MuPDF fails.
void writePDF(const std::string& path, const std::vector<pdfPageSpec>& pages, const pdfOptions& opts = {});

// n pages of one size.
std::vector<pdfPageSpec> samePages(int n, float w = 612, float h = 792);

}  // namespace plenko::testing

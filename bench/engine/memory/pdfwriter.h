#pragma once
// A document for the memory runs, written as plain PDF text: pages with a heading, body text in a
// built-in font, bars and a photo-like picture, so the renderer loads a font and decodes an image
// as it would for a real document, and the encoder gets a busy picture.
#include <string>

namespace plenko::bench {

// `pages` pages of w × h points.
std::string documentPDF(double w, double h, int pages);

}  // namespace plenko::bench

#pragma once
// A document for the memory runs, written as plain PDF text: pages with a heading, body text in a
// built-in font, bars and a photo-like picture, so the renderer loads a font and decodes an image
// as it would for a real document, and the encoder gets a busy picture.
#include <string>

namespace plenko::bench {

// `pages` pages of w × h points.
std::string documentPDF(double w, double h, int pages);

// A drawing as design programs export it: `pages` pages of w × h points, each a transparency group
// over a shaded background, with a grid of lines, bars and labels in a layer faded by a soft mask.
// The renderer draws the group, the mask and the shading into pictures of the page's size beside
// the page's own.
std::string drawingPDF(double w, double h, int pages);

}  // namespace plenko::bench

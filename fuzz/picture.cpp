// The end picture on any bytes: every decoder it reaches (PNG, JPEG, GIF, BMP, TIFF, WebP), then
// the fit to a frame that a job makes of it.
#include "engine/endimage.h"
#include "engine/frame.h"
#include "engine/timeline.h"
#include "fuzz_support.h"

using namespace plenko;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzz::scratchDir() + "/end.png";  // the content decides, not the name
  fuzz::putFile(path, fuzz::asText(data, size));
  auto pic = loadEndImage(true, path, genContext{});
  if (!pic) return 0;

  FUZZ_CHECK(pic->width > 0 && pic->height > 0);
  const size_t rowBytes = static_cast<size_t>(pic->width) * static_cast<size_t>(bytesPerPixel(pic->kind));
  FUZZ_CHECK(pic->stride >= rowBytes);
  FUZZ_CHECK(pic->pix.size() >= pic->stride * static_cast<size_t>(pic->height - 1) + rowBytes);

  const rgbBytes frame = fitPicture(*pic, 48, 32);
  FUZZ_CHECK(frame.size() == 48u * 32u * 3u);
  const rgbImage own = toRGBBytes(*pic);
  FUZZ_CHECK(own.W == pic->width && own.H == pic->height);
  FUZZ_CHECK(own.RGB.size() == static_cast<size_t>(own.W) * static_cast<size_t>(own.H) * 3u);
  return 0;
}

// The cost of an end picture: one picture loaded and fitted to a frame, as a job does it, in a
// process of its own so that its peak memory is the picture's. Run by engine/picture_memory.sh.
//   picture_memory make DIR         writes the pictures that the script measures
//   picture_memory fit FILE W H     prints time_ms=, peak_kib=, pixels= and bytes_per_pixel=
#include <png.h>
#include <sys/resource.h>
#include <webp/encode.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/imagedecode.h"
#include "engine/timeline.h"
#include "support/picturemaker.h"
#include "support/tempdir.h"

namespace {

using plenko::testing::rgbaPixels;

// A photo stand-in: smooth gradients with grain, so that it packs as a photo does.
rgbaPixels photo(int w, int h) {
  rgbaPixels img(w, h);
  uint32_t s = 12345;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      s = s * 1664525u + 1013904223u;
      const int grain = static_cast<int>(s >> 28) - 8;
      auto clamp = [](int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); };
      img.set(x, y,
              {clamp(x * 255 / w + grain), clamp(y * 255 / h + grain), clamp((x + y) * 127 / (w + h) + 60 + grain),
               clamp(200 + (x * 55 / w) + grain)});
    }
  }
  return img;
}

// A PNG written row by row, so that a picture at the pixel cap needs no full-size buffer here.
void writeRowsPNG(const std::string& path, int w, int h, int channels, const std::function<void(int, uint8_t*)>& row) {
  std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "wb"), std::fclose);
  if (!f) throw std::runtime_error("cannot write " + path);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) throw std::runtime_error("png write failed");
  png_init_io(png, f.get());
  png_set_compression_level(png, 1);
  png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), 8,
               channels == 4 ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<uint8_t> buf(static_cast<size_t>(w) * channels);
  for (int y = 0; y < h; ++y) {
    row(y, buf.data());
    png_write_row(png, buf.data());
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
}

void make(const std::string& dir) {
  plenko::testing::writeFile(dir + "/tall-canvas.webp", plenko::testing::tallCanvasWebP());
  const rgbaPixels img = photo(4096, 4096);
  plenko::testing::writeJPEG(dir + "/photo-16mp.jpg", img, 90);
  writeRowsPNG(dir + "/photo-16mp.png", img.w, img.h, 4, [&](int y, uint8_t* o) {
    std::memcpy(o, img.px.data() + static_cast<size_t>(y) * img.w * 4, img.w * 4u);
  });
  // Lossy WebP as a camera would leave it (opaque), and with an alpha plane.
  const rgbaPixels opaque = [&] {
    rgbaPixels o = img;
    for (size_t i = 3; i < o.px.size(); i += 4) o.px[i] = 255;
    return o;
  }();
  for (const auto& [name, pixels] : {std::pair{"photo-16mp.webp", &opaque}, std::pair{"photo-alpha-16mp.webp", &img}}) {
    uint8_t* encoded = nullptr;
    const size_t n = WebPEncodeRGBA(pixels->px.data(), pixels->w, pixels->h, pixels->w * 4, 85, &encoded);
    if (!n) throw std::runtime_error("webp encode failed");
    plenko::testing::writeFile(dir + "/" + name, std::string(reinterpret_cast<char*>(encoded), n));
    WebPFree(encoded);
  }
  writeRowsPNG(dir + "/one-colour-at-cap.png", 16384, 16384, 4, [](int, uint8_t* o) {
    for (int x = 0; x < 16384; ++x, o += 4) o[0] = 30, o[1] = 144, o[2] = 255, o[3] = 255;
  });
}

int fit(const char* path, int w, int h) {
  const auto start = std::chrono::steady_clock::now();
  int64_t pixels = 0;
  size_t frameBytes = 0;
  {
    const auto pic = plenko::decodeImage(path);
    if (!pic) {
      std::fprintf(stderr, "%s: does not decode\n", path);
      return 1;
    }
    pixels = int64_t{pic->width} * pic->height;
    frameBytes = plenko::fitPicture(*pic, w, h).size();
  }
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  std::printf("time_ms=%.0f peak_kib=%ld pixels=%lld frame_bytes=%zu bytes_per_pixel=%.2f\n", ms, ru.ru_maxrss,
              static_cast<long long>(pixels), frameBytes, ru.ru_maxrss * 1024.0 / static_cast<double>(pixels));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const std::string cmd = argc > 1 ? argv[1] : "";
    if (cmd == "make" && argc == 3) {
      make(argv[2]);
      return 0;
    }
    if (cmd == "fit" && argc == 5) return fit(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "picture_memory: %s\n", e.what());
    return 1;
  }
  std::fprintf(stderr, "usage: picture_memory make DIR | fit FILE W H\n");
  return 2;
}

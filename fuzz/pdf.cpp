// The PDF source on any bytes: open, count the pages, render the first page at the lowest DPI.
#include "engine/pdf.h"
#include "fuzz_support.h"

using namespace plenko;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzz::scratchDir() + "/in.pdf";
  fuzz::putFile(path, fuzz::asText(data, size));
  if (auto doc = openPDF(path); !doc) {
    FUZZ_CHECK(!doc.error().msg.empty());
    return 0;
  }
  auto n = pdfPageCountInner(path);
  if (!n) return 0;
  FUZZ_CHECK(*n >= 1);

  int rendered = 0;
  auto r = renderPagesEach(path, 10, 1, [&](int i, int used, picture&& page) -> Result<void> {
    FUZZ_CHECK(i == 0 && used == 1);
    FUZZ_CHECK(page.width > 0 && page.height > 0);
    FUZZ_CHECK(page.pix.size() >= page.stride * static_cast<size_t>(page.height));
    ++rendered;
    return {};
  });
  FUZZ_CHECK(rendered <= 1);
  FUZZ_CHECK(r.has_value() == (rendered == 1));
  return 0;
}

// The update server's version index on any bytes, and what the program derives from it: the
// version comparison, the saved file's name and the masked notes.
#include "core/scrub.h"
#include "fuzz_support.h"
#include "update/check.h"
#include "update/filename.h"
#include "update/index.h"

using namespace plenko;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The fetch keeps at most this much of the body.
  const std::string_view text = fuzz::asText(data, size).substr(0, kIndexMaxBytes);
  auto l = parseLatest(text);
  if (!l) {
    FUZZ_CHECK(!l.error().msg.empty());
    return 0;
  }
  FUZZ_CHECK(!l->version.empty() || !l->downloadURL.empty());

  const int c = compareVersion(l->version, "1.6");
  FUZZ_CHECK(c >= -1 && c <= 1);
  FUZZ_CHECK(compareVersion("1.6", l->version) == -c);
  FUZZ_CHECK(compareVersion(l->version, l->version) == 0);

  // The downloaded update is saved under one element of the program folder ("." and "" are
  // replaced by the download itself).
  const std::string name = fileNameOf(l->downloadURL);
  FUZZ_CHECK(name.find('/') == std::string::npos);
  FUZZ_CHECK(name.find('\0') == std::string::npos);
  FUZZ_CHECK(name.find("..") == std::string::npos);
  const std::string named = sanitizeName(l->fileName);
  FUZZ_CHECK(named.find('/') == std::string::npos && named.find("..") == std::string::npos);

  for (const auto& n : l->notes) {
    const std::string masked = maskAddresses(n);
    FUZZ_CHECK(masked.find("http://") == std::string::npos && masked.find("https://") == std::string::npos);
  }
  updateStatus st;
  st.Latest = l->version;
  st.Notes = l->notes;
  FUZZ_CHECK(parseJSON(dumpJSON(toJson(st))).has_value());
  return 0;
}

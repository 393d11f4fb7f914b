// The JSON reader and writer on any bytes, as the settings file, the registry file and a
// generation request from the page bring them.
#include <cstdlib>
#include <filesystem>

#include "core/jsonx.h"
#include "core/settings.h"
#include "core/utf8.h"
#include "engine/request.h"
#include "fuzz_support.h"
#include "platform/registry.h"

using namespace plenko;

namespace {

// Written text reads back to a value that writes the same text, in both forms.
void checkRoundTrip(const Json& v) {
  const std::string compact = dumpJSON(v);
  auto back = parseJSON(compact);
  FUZZ_CHECK(back.has_value());
  FUZZ_CHECK(dumpJSON(*back) == compact);
  auto indented = parseJSON(dumpJSON(v, 2));
  FUZZ_CHECK(indented.has_value());
  FUZZ_CHECK(dumpJSON(*indented) == compact);
  FUZZ_CHECK(validUTF8(compact) == compact);
}

void checkRequest(const Json& v) {
  auto p = parseGenParams(&v);
  if (!p) return;
  FUZZ_CHECK(!p->PDFPath.empty() && !p->OutputPath.empty());
}

// The settings file: what loads is an object, and saving it loads back the same value.
void checkSettingsFile(std::string_view bytes) {
  const std::string path = fuzz::scratchDir() + "/plenko.json";
  fuzz::putFile(path, bytes);
  Json s = loadSettingsFrom(path);
  FUZZ_CHECK(s.is_null() || s.is_object());
  if (s.is_null()) return;
  FUZZ_CHECK(saveSettingsTo(path, s).has_value());
  Json again = loadSettingsFrom(path);
  FUZZ_CHECK(again.is_object());
  FUZZ_CHECK(dumpJSON(again) == dumpJSON(s));
}

// The registry file: any content reads without harm, and a write keeps the store readable.
void checkRegistryFile(std::string_view bytes) {
  const std::string path = registryFile();
  fuzz::putFile(path, bytes);
  (void)readRegistryValue("ffmpeg");
  FUZZ_CHECK(writeRegistryValue("fuzz", "值").has_value());
  FUZZ_CHECK(readRegistryValue("fuzz") == "值");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The registry lives below the configuration folder, which is moved into the scratch folder.
  ::setenv("XDG_CONFIG_HOME", fuzz::scratchDir().c_str(), 1);
  std::filesystem::create_directories(fuzz::scratchDir() + "/zelkorsoft");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes = fuzz::asText(data, size);
  auto v = parseJSON(bytes);
  if (v) {
    checkRoundTrip(*v);
    checkRequest(*v);
    // Only texts that parse get as far as the files; the others are refused above already.
    checkSettingsFile(bytes);
    checkRegistryFile(bytes);
  }
  auto obj = parseJSONObject(bytes);
  FUZZ_CHECK(obj.has_value() == (v && v->is_object()));
  return 0;
}

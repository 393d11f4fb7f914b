/*
 * Maps a request's JSON object onto GenParams: text is read only from JSON strings, numbers only
 * from JSON numbers, and each field keeps its default unless the value passes its check. A request
 * that is not an object reads as an empty one, so it ends at the missing-PDF error.
 */
#include "engine/request.h"

#include <cmath>

#include "core/util.h"

namespace plenko {
namespace {

// A missing key or a non-string value gives an empty string.
std::string textValue(const Json& obj, const char* key) {
  auto it = obj.find(key);
  return it != obj.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A JSON number as a double; anything else (also a numeric string) counts as 0.
double numberValue(const Json& obj, const char* key) {
  auto it = obj.find(key);
  return it != obj.end() && it->is_number() ? it->get<double>() : 0.0;
}

// Truncated toward zero; replaces the default only when it is 1 or more and fits 64 bits.
void readCount(const Json& obj, const char* key, int64_t& field) {
  double v = std::trunc(numberValue(obj, key));
  // For example 2.9 becomes 2, while 0.5 truncates to 0 and keeps the default.
  if (v >= 1 && v < 9223372036854775808.0) field = static_cast<int64_t>(v);
}

// Only a positive number replaces the default; zero, negatives and non-numbers keep it.
void readSeconds(const Json& obj, const char* key, double& field) {
  double v = numberValue(obj, key);
  if (v > 0) field = v;
}

}  // namespace

Result<GenParams> parseGenParams(const Json* request) {
  if (!request) return fail("缺少生成参数");
  const Json& r = request->is_object() ? *request : Json::object();
  GenParams p;
  p.PDFPath = std::string(trimSpace(textValue(r, "pdfPath")));
  p.OutputPath = std::string(trimSpace(textValue(r, "outputPath")));
  if (auto mode = textValue(r, "mode"); !mode.empty()) p.Mode = mode;
  readSeconds(r, "staySeconds", p.StaySeconds);
  readCount(r, "speed", p.Speed);
  readCount(r, "pageCount", p.PageCount);
  readCount(r, "dpi", p.DPI);
  readCount(r, "fps", p.FPS);
  if (auto it = r.find("endEnabled"); it != r.end() && it->is_boolean()) p.EndEnabled = it->get<bool>();
  p.EndImagePath = std::string(trimSpace(textValue(r, "endImagePath")));
  readSeconds(r, "endStaySeconds", p.EndStaySeconds);
  p.MusicDir = std::string(trimSpace(textValue(r, "musicDir")));
  if (auto t = textValue(r, "transition"); !t.empty()) p.Transition = t;
  // Unlike the other numbers, any present key replaces the default, so a string gives 0 and a
  // negative stays negative.
  if (r.contains("transitionSeconds")) p.TransitionSeconds = numberValue(r, "transitionSeconds");

  // The PDF path is checked before the output path, so a request missing both reports the PDF.
  if (p.PDFPath.empty()) return fail("请先选择 PDF 文件");
  if (p.OutputPath.empty()) return fail("请先选择输出文件");
  return p;
}

}  // namespace plenko

#include "core/jsonx.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "core/utf8.h"
#include "core/util.h"

namespace plenko {
namespace {

void writeText(std::string& out, std::string_view s) {
  static constexpr char hex[] = "0123456789abcdef";
  out += '"';
  for (size_t i = 0; i < s.size();) {
    size_t len;
    char32_t c = decodeUTF8(s, i, len);
    if (c == 0xFFFD && len == 1 && static_cast<unsigned char>(s[i]) >= 0x80) {
      out += "\\ufffd";
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == '<' || c == '>' || c == '&') {
      out += "\\u00";
      out += hex[c >> 4];
      out += hex[c & 0xF];
    } else if (c == 0x2028 || c == 0x2029) {
      out += c == 0x2028 ? "\\u2028" : "\\u2029";
    } else {
      out.append(s, i, len);
    }
    i += len;
  }
  out += '"';
}

void writeNumber(std::string& out, double f) {
  if (!std::isfinite(f)) {  // JSON has no form for these
    out += "null";
    return;
  }
  char buf[64];
  double a = std::fabs(f);
  std::to_chars_result r;
  if (a != 0 && (a < 1e-6 || a >= 1e21)) {
    r = std::to_chars(buf, buf + sizeof buf, f, std::chars_format::scientific);
    // "1e-07" → "1e-7": the exponent takes no leading zero.
    std::string s(buf, r.ptr);
    size_t e = s.find('e');
    if (e != std::string::npos && s.size() >= e + 4 && s[e + 2] == '0') s.erase(e + 2, 1);
    out += s;
    return;
  }
  r = std::to_chars(buf, buf + sizeof buf, f, std::chars_format::fixed);
  out.append(buf, r.ptr);
}

void newline(std::string& out, int indent, int depth) {
  out += '\n';
  out.append(static_cast<size_t>(indent * depth), ' ');
}

void write(std::string& out, const Json& v, int indent, int depth) {
  switch (v.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded: out += "null"; break;
    case Json::value_t::boolean: out += v.get<bool>() ? "true" : "false"; break;
    case Json::value_t::number_integer:
      writeNumber(out, static_cast<double>(v.get<int64_t>()));  // numbers are doubles, as the page holds them
      break;
    case Json::value_t::number_unsigned: writeNumber(out, static_cast<double>(v.get<uint64_t>())); break;
    case Json::value_t::number_float: writeNumber(out, v.get<double>()); break;
    case Json::value_t::string: writeText(out, v.get_ref<const std::string&>()); break;
    case Json::value_t::binary: out += "null"; break;
    case Json::value_t::array: {
      if (v.empty()) {
        out += "[]";
        break;
      }
      out += '[';
      bool first = true;
      for (const auto& e : v) {
        if (!first) out += ',';
        first = false;
        if (indent >= 0) newline(out, indent, depth + 1);
        write(out, e, indent, depth + 1);
      }
      if (indent >= 0) newline(out, indent, depth);
      out += ']';
      break;
    }
    case Json::value_t::object: {
      if (v.empty()) {
        out += "{}";
        break;
      }
      out += '{';
      bool first = true;
      for (auto it = v.begin(); it != v.end(); ++it) {
        if (!first) out += ',';
        first = false;
        if (indent >= 0) newline(out, indent, depth + 1);
        writeText(out, it.key());
        out += indent >= 0 ? ": " : ":";
        write(out, it.value(), indent, depth + 1);
      }
      if (indent >= 0) newline(out, indent, depth);
      out += '}';
      break;
    }
  }
}

}  // namespace

std::string dumpJSON(const Json& v, int indent) {
  std::string out;
  write(out, v, indent, 0);
  return out;
}

namespace {

// The code unit of a "\uXXXX" escape starting at s[i], or -1.
int escapedUnit(std::string_view s, size_t i) {
  if (i + 6 > s.size() || s[i] != '\\' || s[i + 1] != 'u') return -1;
  int v = 0;
  for (size_t k = i + 2; k < i + 6; ++k) {
    int d = hexDigitValue(s[k]);
    if (d < 0) return -1;
    v = v * 16 + d;
  }
  return v;
}

// Whether the character at `i` carries on a number (a digit, fraction or exponent).
bool continuesNumber(std::string_view s, size_t i) {
  return i < s.size() && ((s[i] >= '0' && s[i] <= '9') || s[i] == '.' || s[i] == 'e' || s[i] == 'E');
}

// Whether the "-0" at `i` is a whole value: not the sign and first digit of an exponent ("1e-0"),
// and not followed by more of a number.
bool bareMinusZero(std::string_view s, size_t i) {
  if (s[i] != '-' || i + 1 >= s.size() || s[i + 1] != '0' || continuesNumber(s, i + 2)) return false;
  return i == 0 || (s[i - 1] != 'e' && s[i - 1] != 'E');
}

// Readies JSON text for the parser: an escaped surrogate without its partner becomes
// "\ufffd" (as a string with invalid UTF-8 reads), a bare "-0" reads as the double -0, and nesting deeper than the
// limit refuses the text, since writing and freeing a value recurse per level.
std::optional<std::string> prepareText(std::string text) {
  int depth = 0;
  bool inText = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (inText) {
      if (c == '"') {
        inText = false;
      } else if (c == '\\') {
        int u = escapedUnit(text, i);
        if (u >= 0xD800 && u <= 0xDBFF && escapedUnit(text, i + 6) >= 0xDC00 && escapedUnit(text, i + 6) <= 0xDFFF) {
          i += 11;  // a whole pair
        } else if (u >= 0xD800 && u <= 0xDFFF) {
          text.replace(i + 2, 4, "fffd");
          i += 5;
        } else {
          ++i;
        }
      }
    } else if (c == '"') {
      inText = true;
    } else if (bareMinusZero(text, i)) {
      // The parser reads a bare "-0" as the integer 0; as a double it keeps its sign, the way it was written.
      text.insert(i + 2, ".0");
      i += 3;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxJSONDepth) return std::nullopt;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return text;
}

}  // namespace

std::optional<Json> parseJSON(std::string_view bytes) {
  // nlohmann skips a byte-order mark by itself; here it makes the text invalid.
  if (bytes.starts_with("\xEF\xBB\xBF")) return std::nullopt;
  auto text = prepareText(validUTF8(bytes));
  if (!text) return std::nullopt;
  Json v = Json::parse(*text, nullptr, /*allow_exceptions=*/false);
  if (v.is_discarded()) return std::nullopt;
  return v;
}

std::optional<Json> parseJSONObject(std::string_view bytes) {
  auto v = parseJSON(bytes);
  if (!v || !v->is_object()) return std::nullopt;
  return v;
}

}  // namespace plenko

/*
 * Formats a printf-like string against a list of typed arguments. formatArgs scans the format,
 * reads the flags, width and precision after each '%', and hands the next argument to verbBody,
 * whose text pad widens to the width. Numbers reach text through shortestG, which rebuilds
 * std::to_chars' scientific form into plain or exponent notation. Mistakes show in the output
 * rather than failing: a verb that does not fit gives %!verb(type=value), a missing argument gives
 * %!verb(MISSING), leftover arguments give %!(EXTRA ...) and a format cut short gives %!(NOVERB).
 */
#include "core/format.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "core/utf8.h"

namespace plenko {

namespace {

// A width or prec of -1 means the format gave none.
struct Flags {
  bool zero = false;
  bool minus = false;
  bool plus = false;
  int width = -1;
  int prec = -1;
};

// Width counts characters (code points), not bytes.
size_t runeCount(std::string_view s) {
  size_t n = 0;
  // Counts every byte except UTF-8 continuation bytes (10xxxxxx), so "né" is 3 bytes but 2
  // characters.
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

// The first n characters of s.
std::string_view runePrefix(std::string_view s, size_t n) {
  size_t i = 0;
  for (size_t seen = 0; i < s.size(); ++i) {
    // Stops at the lead byte of character n+1, so a character is never split; "né" with n=1 gives
    // "n", and an n at or beyond the count gives the whole text.
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80 && seen++ == n) break;
  }
  return s.substr(0, i);
}

void pad(std::string& out, std::string_view body, const Flags& sp, bool numeric) {
  const int n = static_cast<int>(runeCount(body));
  // With no width (-1), or a body already as wide, the body goes out unchanged.
  if (sp.width <= n) {
    out += body;
    return;
  }
  const size_t fill = static_cast<size_t>(sp.width - n);
  if (sp.minus) {
    out += body;
    out.append(fill, ' ');
  } else if (sp.zero && numeric) {
    // Zeros go after the sign.
    size_t sign = (!body.empty() && (body[0] == '-' || body[0] == '+')) ? 1 : 0;
    out += body.substr(0, sign);
    out.append(fill, '0');
    out += body.substr(sign);
  } else {
    out.append(fill, ' ');
    out += body;
  }
}

std::string fixed(double v, int prec) {
  // Non-finite values take shortestG's forms (NaN, +Inf, -Inf), whatever the precision.
  if (!std::isfinite(v)) return shortestG(v);
  char buf[512];
  int n = std::snprintf(buf, sizeof buf, "%.*f", prec, v);
  if (n < 0) return {};
  // snprintf answers the full length even when it truncates; 1e300 with %f needs more than 512
  // bytes, so a second pass writes into a string with room for the terminator, which resize then
  // drops.
  if (n >= static_cast<int>(sizeof buf)) {
    std::string big(static_cast<size_t>(n) + 1, '\0');
    std::snprintf(big.data(), big.size(), "%.*f", prec, v);
    big.resize(static_cast<size_t>(n));
    return big;
  }
  return std::string(buf, static_cast<size_t>(n));
}

// The %q form: the text in double quotes, with \" \\ \a \b \f \n \r \t \v for those
// characters, \xNN for other control bytes and for bytes that are not UTF-8, and every other
// character as it is.
std::string quoted(std::string_view s) {
  std::string q = "\"";
  for (size_t i = 0; i < s.size();) {
    size_t len;
    char32_t c = decodeUTF8(s, i, len);
    // The sequence's first byte, the one shown when it is escaped as \xNN.
    const unsigned char b = static_cast<unsigned char>(s[i]);
    switch (c) {
      case '"': q += "\\\""; break;
      case '\\': q += "\\\\"; break;
      case '\a': q += "\\a"; break;
      case '\b': q += "\\b"; break;
      case '\f': q += "\\f"; break;
      case '\n': q += "\\n"; break;
      case '\r': q += "\\r"; break;
      case '\t': q += "\\t"; break;
      case '\v': q += "\\v"; break;
      default:
        // A U+FFFD decoded from one byte of 0x80 or above is shown as that byte; a U+FFFD written
        // out in full is copied as is.
        if (c < 0x20 || c == 0x7f || (c == 0xFFFD && len == 1 && b >= 0x80)) {
          char h[8];
          std::snprintf(h, sizeof h, "\\x%02x", b);
          q += h;
        } else {
          q.append(s, i, len);
        }
    }
    i += len;
  }
  return q + "\"";
}

std::string hexBytes(std::string_view s) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string h;
  for (unsigned char c : s) {
    h += digits[c >> 4];
    h += digits[c & 15];
  }
  return h;
}

// The value with its type's name (string, bool, int, uint, float64), for the
// %!verb(type=value) forms.
std::string typeAndValue(const FmtArg& a) {
  using K = FmtArg::Kind;
  switch (a.kind()) {
    case K::Text: return "string=" + std::string(a.text());
    case K::Bool: return std::string("bool=") + (a.i() ? "true" : "false");
    case K::Int: return "int=" + std::to_string(a.i());
    case K::Uint: return "uint=" + std::to_string(a.u());
    case K::Float: return "float64=" + shortestG(a.f());
  }
  return {};
}

std::string verbBody(char verb, const FmtArg& a, const Flags& sp, bool& numeric) {
  using K = FmtArg::Kind;
  // Decides whether the 0 flag may pad; cleared again when the verb does not fit.
  numeric = a.kind() != K::Text && a.kind() != K::Bool;
  auto signedText = [&](std::string s, bool negative) {
    // '+' goes only on non-negative values, since negative ones already carry '-'.
    if (!negative && sp.plus) s.insert(s.begin(), '+');
    return s;
  };
  switch (a.kind()) {
    case K::Text:
      if (verb == 's' || verb == 'v') {
        std::string_view t = a.text();
        if (sp.prec >= 0) t = runePrefix(t, static_cast<size_t>(sp.prec));
        return std::string(t);
      }
      if (verb == 'q') return quoted(a.text());
      if (verb == 'x') return hexBytes(a.text());
      break;
    case K::Bool:
      if (verb == 'v' || verb == 't') return a.i() ? "true" : "false";
      break;
    case K::Int:
      if (verb == 'd' || verb == 'v') return signedText(std::to_string(a.i()), a.i() < 0);
      if (verb == 'x') {
        char b[32];
        // The sign is printed apart and the magnitude is negated as unsigned, so INT64_MIN does
        // not overflow; -255 gives "-ff".
        std::snprintf(b, sizeof b, a.i() < 0 ? "-%llx" : "%llx",
                      static_cast<unsigned long long>(a.i() < 0 ? -static_cast<unsigned long long>(a.i())
                                                                : static_cast<unsigned long long>(a.i())));
        return b;
      }
      break;
    case K::Uint:
      if (verb == 'd' || verb == 'v') return signedText(std::to_string(a.u()), false);
      if (verb == 'x') {
        char b[32];
        std::snprintf(b, sizeof b, "%llx", static_cast<unsigned long long>(a.u()));
        return b;
      }
      break;
    case K::Float:
      if (verb == 'g' || verb == 'v') {
        // signbit treats -0 as negative, so %+v of -0 gives no '+'.
        if (sp.prec < 0) return signedText(shortestG(a.f()), std::signbit(a.f()));
        char b[64];
        std::snprintf(b, sizeof b, "%.*g", sp.prec, a.f());
        return signedText(b, std::signbit(a.f()));
      }
      // With no precision, %f uses 6 digits, as printf does.
      if (verb == 'f' || verb == 'F') return signedText(fixed(a.f(), sp.prec < 0 ? 6 : sp.prec), std::signbit(a.f()));
      break;
  }
  numeric = false;
  // A verb that does not fit its value shows as %!verb(type=value).
  return std::string("%!") + verb + "(" + typeAndValue(a) + ")";
}

}  // namespace

std::string shortestG(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  if (v == 0) return std::signbit(v) ? "-0" : "0";
  // Shortest digits and decimal exponent from the scientific form "d.ddde±x".
  char sci[64];
  // For example 1234.5 becomes "1.2345e+03", giving digits "12345" and exponent 3.
  auto r = std::to_chars(sci, sci + sizeof sci, v, std::chars_format::scientific);
  std::string_view s(sci, static_cast<size_t>(r.ptr - sci));
  bool neg = s[0] == '-';
  if (neg) s.remove_prefix(1);
  size_t e = s.find('e');
  std::string digits;
  for (char c : s.substr(0, e))
    if (c != '.') digits += c;
  int exp = 0;
  // The '+' is skipped because from_chars does not accept a leading plus sign.
  std::from_chars(s.data() + e + 1 + (s[e + 1] == '+'), s.data() + s.size(), exp);

  std::string out = neg ? "-" : "";
  // Exponent form for values below 1e-4 or from 1e+06 on, with at least two exponent digits: 1e6
  // gives "1e+06".
  if (exp < -4 || exp >= 6) {
    out += digits[0];
    if (digits.size() > 1) {
      out += '.';
      out += digits.substr(1);
    }
    out += exp < 0 ? "e-" : "e+";
    int ax = exp < 0 ? -exp : exp;
    if (ax < 10) out += '0';
    out += std::to_string(ax);
  } else if (exp < 0) {
    out += "0.";
    out.append(static_cast<size_t>(-exp - 1), '0');
    out += digits;
  } else {
    size_t intLen = static_cast<size_t>(exp) + 1;
    // 1500 has digits "15" and exponent 3, so intLen is 4 and zeros fill it to "1500"; 12.5 splits
    // into "12" "." "5".
    if (digits.size() <= intLen) {
      out += digits;
      out.append(intLen - digits.size(), '0');
    } else {
      out += digits.substr(0, intLen);
      out += '.';
      out += digits.substr(intLen);
    }
  }
  return out;
}

std::string formatArgs(std::string_view f, std::span<const FmtArg* const> args) {
  std::string out;
  out.reserve(f.size() + 16 * args.size());
  size_t next = 0;
  for (size_t i = 0; i < f.size(); ++i) {
    char c = f[i];
    if (c != '%') {
      out += c;
      continue;
    }
    Flags sp;
    size_t j = i + 1;
    for (; j < f.size(); ++j) {
      if (f[j] == '0') sp.zero = true;
      else if (f[j] == '-') sp.minus = true;
      else if (f[j] == '+') sp.plus = true;
      else break;
    }
    // The flag loop takes every leading '0', so in "%05d" the 0 is a flag and the width is 5.
    for (; j < f.size() && f[j] >= '0' && f[j] <= '9'; ++j)
      sp.width = (sp.width < 0 ? 0 : sp.width * 10) + (f[j] - '0');
    if (j < f.size() && f[j] == '.') {
      sp.prec = 0;
      for (++j; j < f.size() && f[j] >= '0' && f[j] <= '9'; ++j) sp.prec = sp.prec * 10 + (f[j] - '0');
    }
    // A '%' with no verb before the format ends adds %!(NOVERB) and ends the output.
    if (j >= f.size()) {
      out += "%!(NOVERB)";
      break;
    }
    char verb = f[j];
    i = j;
    // "%%" uses no argument.
    if (verb == '%') {
      out += '%';
      continue;
    }
    // Missing arguments give, say, %!d(MISSING) for each verb that has none.
    if (next >= args.size()) {
      out += std::string("%!") + verb + "(MISSING)";
      continue;
    }
    bool numeric = false;
    std::string body = verbBody(verb, *args[next++], sp, numeric);
    pad(out, body, sp, numeric);
  }
  // Unused arguments are listed with their types: strf("%d", 1, "a") gives "1%!(EXTRA string=a)".
  if (next < args.size()) {
    out += "%!(EXTRA ";
    for (size_t k = next; k < args.size(); ++k) {
      if (k > next) out += ", ";
      out += typeAndValue(*args[k]);
    }
    out += ")";
  }
  return out;
}

}  // namespace plenko

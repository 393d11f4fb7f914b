/*
 * Small helpers. All of them are stateless except randInt, which keeps one generator shared under
 * a mutex. trimSpace uses decodeUTF8 and isUnicodeSpace to trim whole characters from both ends.
 */
#include "core/util.h"

#include <sys/stat.h>

#include <charconv>
#include <chrono>
#include <mutex>
#include <random>

#include "core/utf8.h"

namespace plenko {

bool isFile(const std::string& path) {
  struct stat st {};
  // Anything that exists and is not a folder counts, including pipes and devices; isRegularFile is
  // the stricter test.
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool isDir(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool isRegularFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

int64_t randInt(int64_t n) {
  if (n <= 0) return 0;
  static std::mutex mu;
  // The generator is built once, on the first call, from eight random_device words through
  // seed_seq; C++ makes that static initialisation thread-safe.
  static std::mt19937_64 gen{[] {
    std::random_device rd;
    std::seed_seq seq{rd(), rd(), rd(), rd(), rd(), rd(), rd(), rd()};
    return std::mt19937_64(seq);
  }()};
  // uniform_int_distribution draws by rejection: no modulo bias.
  std::uniform_int_distribution<int64_t> dist(0, n - 1);
  // Only the draw is locked, because it advances the shared generator; the distribution is local
  // to each call.
  std::lock_guard lock(mu);
  return dist(gen);
}

std::string trimFloat(double v) {
  char buf[400];
  // Fixed format without a precision gives the shortest text that round-trips (0.1 gives "0.1").
  // The buffer of 400 covers the longest case: the smallest subnormal, at 326 characters.
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  return std::string(buf, r.ptr);
}

int64_t nowUnixMicro() {
  using namespace std::chrono;
  return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

bool isUnicodeSpace(char32_t c) {
  switch (c) {
    // clang-format off
    case U'\t': case U'\n': case U'\v': case U'\f': case U'\r': case U' ':
    case U'\u0085': case U'\u00A0': case U'\u1680': case U'\u2028': case U'\u2029':
    case U'\u202F': case U'\u205F': case U'\u3000':
      return true;
    default:
      // U+2000 to U+200A are a contiguous run, so they are tested as a range.
      return c >= 0x2000 && c <= 0x200A;
      // clang-format on
  }
}

std::string_view trimSpace(std::string_view s) {
  size_t b = 0;
  while (b < s.size()) {
    size_t len;
    // An invalid byte decodes to U+FFFD, which is no space, so the leading trim stops there.
    if (!isUnicodeSpace(decodeUTF8(s, b, len))) break;
    b += len;
  }
  size_t e = s.size();
  while (e > b) {
    // Step back to the start of the last character.
    size_t start = e - 1;
    while (start > b && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80 && e - start < 4) --start;
    size_t len;
    char32_t c = decodeUTF8(s, start, len);
    if (start + len != e) {  // not one whole character: an invalid byte, which is no space
      break;
    }
    if (!isUnicodeSpace(c)) break;
    e = start;
  }
  return s.substr(b, e - b);
}

std::string toLowerASCII(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

int hexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace plenko

#pragma once
// Small helpers: path tests, random numbers, number text, clock, text trimming.
#include <cstdint>
#include <string>
#include <string_view>

namespace plenko {

// The path can be looked up (following links) and is not / is a folder. Failures answer false.
bool isFile(const std::string& path);
bool isDir(const std::string& path);
// The path can be looked up (following links) and is a regular file: no folder, pipe, socket or
// device, whose reading may block or never end. Failures answer false.
bool isRegularFile(const std::string& path);

// Uniform integer in [0, n); 0 when n <= 0. Seeded once from the OS; any thread.
int64_t randInt(int64_t n);

// Shortest plain decimal text of a double, never with an exponent ("-0" for negative zero).
std::string trimFloat(double v);

// Microseconds since the Unix epoch, from the wall clock.
int64_t nowUnixMicro();

// Whether a code point is white space in the Unicode sense: \t \n \v \f \r, space, U+0085,
// U+00A0, U+1680, U+2000 to U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
bool isUnicodeSpace(char32_t c);
// Removes Unicode white space at both ends.
std::string_view trimSpace(std::string_view s);
// ASCII-only lower case, byte for byte.
std::string toLowerASCII(std::string_view s);
// The value of an ASCII hexadecimal digit, or -1.
int hexDigitValue(char c);

}  // namespace plenko

#pragma once
// UTF-8, one character at a time.
#include <cstddef>
#include <string>
#include <string_view>

namespace plenko {

// Decodes one UTF-8 character at `pos`; an invalid byte gives U+FFFD with length 1. Overlong
// forms, surrogates and code points above U+10FFFF are invalid.
char32_t decodeUTF8(std::string_view s, size_t pos, size_t& len);

// Appends the UTF-8 form of a code point (at most U+10FFFF).
void appendUTF8(std::string& out, char32_t c);

// Replaces every byte that is not part of valid UTF-8 by U+FFFD.
std::string validUTF8(std::string_view s);

}  // namespace plenko

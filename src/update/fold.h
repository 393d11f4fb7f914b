#pragma once
// Case-insensitive comparison of texts under Unicode simple case folding.
#include <string_view>

namespace plenko {

// Whether two UTF-8 texts are equal when each character is folded on its own
// (so "Version" matches "version" and "ſ" matches "s", but "ı" and "İ" match no "i").
// Invalid bytes count as U+FFFD.
bool equalFold(std::string_view a, std::string_view b);

}  // namespace plenko

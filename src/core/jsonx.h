#pragma once
// JSON in and out: nlohmann's values, written the way the program's files and
// answers need them (sorted keys, HTML-safe escapes, shortest number forms).
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace plenko {

using Json = nlohmann::json;  // objects keep their keys in byte order

// Writes a value: indent < 0 gives the compact form, otherwise that many blanks per level.
// Texts escape " \ and control characters, and < > & U+2028 U+2029 as \uXXXX; numbers take
// the shortest form that reads back, plain from 1e-6 up to 1e21, exponent form outside.
std::string dumpJSON(const Json& v, int indent = -1);

// Deepest nesting of arrays and objects that parseJSON accepts: far more than a settings file,
// the registry store, a page request or the version index holds, and little enough that writing
// a value back (recursively, indented) stays small.
inline constexpr int kMaxJSONDepth = 64;

// Decodes one JSON value (white space around it allowed). A byte-order mark, trailing
// bytes, a syntax error or nesting deeper than kMaxJSONDepth answer nullopt. Invalid
// UTF-8 inside texts, and an escaped surrogate without its partner, become U+FFFD.
std::optional<Json> parseJSON(std::string_view bytes);

// The decoded object when the bytes are one JSON value whose top level is an object.
std::optional<Json> parseJSONObject(std::string_view bytes);

}  // namespace plenko

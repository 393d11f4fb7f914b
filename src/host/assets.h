#pragma once
// The page's files, stored in the program at build time, and the logo as the page asks for it.
#include <span>
#include <string>
#include <string_view>

#include "core/embedded.h"
#include "core/jsonx.h"

namespace plenko {

using Asset = EmbeddedFile;

std::span<const Asset> embeddedAssets();
// The file at a root-relative path, or nullptr.
const Asset* findAsset(std::string_view path);

// "data:image/png;base64,..." of the built-in logo, with "from": "builtin".
Json loadLogo();
std::string base64Encode(std::string_view bytes);

}  // namespace plenko

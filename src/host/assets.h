#pragma once
// The page's files, stored in the program at build time.
#include <span>
#include <string_view>

#include "core/embedded.h"

namespace plenko {

using Asset = EmbeddedFile;

std::span<const Asset> embeddedAssets();
// The file at a root-relative path, or nullptr.
const Asset* findAsset(std::string_view path);

}  // namespace plenko

#pragma once
// The program's registry: a per-user store of named string values, kept as one JSON object in
// ${XDG_CONFIG_HOME:-$HOME/.config}/zelkorsoft/registry.json.
#include <string>
#include <string_view>

#include "core/error.h"

namespace plenko {

std::string registryFile();
// The value, or "" when the file, its content or the key is missing or not a text.
std::string readRegistryValue(std::string_view name);
// Sets one value, keeping the others. Fails with "写入注册表失败: %v".
Result<void> writeRegistryValue(std::string_view name, std::string_view value);

}  // namespace plenko

#include "engine/endimage.h"

#include <filesystem>
#include <system_error>

#include "core/util.h"
#include "engine/imagedecode.h"
#include "engine/mediafiles.h"

namespace plenko {

std::optional<picture> loadEndImage(bool enabled, const std::string& path, const genContext& ctx) {
  if (!enabled || trimSpace(path).empty()) return std::nullopt;
  std::error_code ec;
  const auto st = std::filesystem::status(path, ec);
  if (ec || !std::filesystem::exists(st)) return std::nullopt;
  if (std::filesystem::is_directory(st)) {
    const std::vector<std::string> pics = listFiles(path, imageExts);
    if (pics.empty()) return std::nullopt;
    const std::string& pick = pics[static_cast<size_t>(randInt(static_cast<int64_t>(pics.size())))];
    ctx.logf("[结尾图片] 文件夹随机选择: %s", pick);
    return decodeImage(pick);
  }
  // A pipe or a device is passed over as a missing file is: reading it may block or never end.
  if (!std::filesystem::is_regular_file(st)) return std::nullopt;
  ctx.logf("[结尾图片] 使用固定图片: %s", path);
  return decodeImage(path);
}

}  // namespace plenko

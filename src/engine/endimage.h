#pragma once
// The end picture, picture decoding, and the folder listing shared with the music track.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/frame.h"
#include "engine/request.h"

namespace plenko {

// Picture and audio extensions of listFiles: lower case, without the dot.
inline constexpr std::array<std::string_view, 7> imageExts = {"jpg", "jpeg", "png", "bmp",
                                                              "gif", "webp", "tif"};
inline constexpr std::array<std::string_view, 7> musicExts = {"mp3", "wav", "flac", "aac",
                                                              "ogg", "m4a", "wma"};

// The lower-cased extension after the last "." of the last path element ("\" and "/" both
// separate), without the dot; "" when there is none.
std::string extOf(std::string_view path);

// The files (not folders) directly in `folder` whose extension is one of `exts`, as cleaned full
// paths sorted by their bytes. Empty when nothing matches or the folder cannot be read.
std::vector<std::string> listFiles(const std::string& folder, std::span<const std::string_view> exts);

// The job's end picture: none when disabled, the path is blank or cannot be looked up, a folder
// holds no picture, or the picture does not decode. A folder gives a random picture of it. Sends
// "[结尾图片] 使用固定图片: " or "[结尾图片] 文件夹随机选择: " with the path to the job's log.
std::optional<picture> loadEndImage(bool enabled, const std::string& path, const genContext& ctx);

// The most pixels a picture may declare: more than any camera's photo (the largest take about
// 200 million), fewer than the few hundred million that cost gigabytes before a row is read.
inline constexpr int64_t kMaxPicturePixels = int64_t{16384} * 16384;

// Decodes a PNG, JPEG, GIF (first frame), BMP, TIFF or WebP (first frame) file, recognised by its
// first bytes. A file that cannot be opened gives none silently; one that does not decode, or
// whose header declares more than kMaxPicturePixels pixels, gives none and the run-log line
// "[图片] 解码失败: %s (%v)".
std::optional<picture> decodeImage(const std::string& path);

}  // namespace plenko

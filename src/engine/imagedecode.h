#pragma once
// Picture decoding: PNG, JPEG, GIF, BMP, TIFF and WebP files into pictures.
#include <cstdint>
#include <optional>
#include <string>

#include "engine/frame.h"

namespace plenko {

// The most pixels a picture may declare: more than any camera's photo (the largest take about
// 200 million), fewer than the few hundred million that cost gigabytes before a row is read.
inline constexpr int64_t kMaxPicturePixels = int64_t{16384} * 16384;

// Decodes a PNG, JPEG, GIF (first frame), BMP, TIFF or WebP (first frame) file, recognised by its
// first bytes. A file that cannot be opened gives none silently; one that does not decode, or
// whose header declares more than kMaxPicturePixels pixels, gives none and the run-log line
// "[图片] 解码失败: %s (%v)".
std::optional<picture> decodeImage(const std::string& path);

}  // namespace plenko

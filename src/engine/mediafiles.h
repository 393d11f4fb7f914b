#pragma once
// The picture and music files directly in a folder, told apart by their extensions.
#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace plenko {

// Picture and audio extensions of listFiles: lower case, without the dot.
inline constexpr std::array<std::string_view, 7> imageExts = {"jpg", "jpeg", "png", "bmp", "gif", "webp", "tif"};
inline constexpr std::array<std::string_view, 7> musicExts = {"mp3", "wav", "flac", "aac", "ogg", "m4a", "wma"};

// The lower-cased extension after the last "." of the last path element ("\" and "/" both
// separate), without the dot; "" when there is none.
std::string extOf(std::string_view path);

// The regular files (links followed; no folders, pipes, sockets or devices) directly in `folder`
// whose extension is one of `exts`, as cleaned full paths sorted by their bytes. Empty when
// nothing matches or the folder cannot be read.
std::vector<std::string> listFiles(const std::string& folder, std::span<const std::string_view> exts);

}  // namespace plenko

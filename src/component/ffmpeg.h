#pragma once
// Finding the runtime component (ffmpeg and ffprobe side by side in one folder), recording
// its folder in the per-user store, and downloading it when it is nowhere to be found.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "component/package.h"
#include "core/error.h"
#include "core/ffinfo.h"

namespace plenko {

inline constexpr std::string_view kSourceProgramDir = "运行目录";
inline constexpr std::string_view kSourceRegistry = "注册表";
inline constexpr std::string_view kSourceDownload = "在线下载";

// A record when dir holds both programs; dir is kept exactly as given.
std::optional<FfmpegInfo> checkDir(const std::string& dir, std::string_view source);
// Reads a hand-writable store value: the folder, a file inside it, or a folder with a bin
// subfolder, each optionally wrapped in blanks and double quotes.
std::optional<FfmpegInfo> fromRegistryValue(const std::string& value);
// The stored folder, "" on any failure.
std::string readRegistryFFmpeg();
// Fails with "写入注册表失败: %v".
Result<void> writeRegistryFFmpeg(const std::string& dir);
// The first folder at or below root (depth-first, names in byte order) holding both programs; an
// unpack's staging folder directly in root is passed over.
std::string findFfmpegDir(const std::string& root, int depth);

using ComponentLog = std::function<void(const std::string& line)>;

// Where ensureFFmpeg looks and what it downloads; the program uses defaultComponentSetup().
struct ComponentSetup {
  std::string programDir;                 // its bin folder is searched first and is the download target
  std::optional<std::string> workingDir;  // absent when the working folder cannot be determined
  std::string packageURL;
  std::chrono::milliseconds retryPause{2000};
  PackageLimits limits{};
};
ComponentSetup defaultComponentSetup();

// Finds or downloads the component; the error carries the finished message for the user.
Result<FfmpegInfo> ensureFFmpeg(const ComponentLog& log, const DownloadProgress& progress);
Result<FfmpegInfo> ensureFFmpegWith(const ComponentSetup& setup, const ComponentLog& log,
                                    const DownloadProgress& progress);

}  // namespace plenko

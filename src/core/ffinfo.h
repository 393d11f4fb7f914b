#pragma once
// Where the runtime component's two programs are, and how they were found.
#include <string>

#include "core/jsonx.h"

namespace plenko {

struct FfmpegInfo {
  std::string Dir;
  std::string Ffmpeg;
  std::string Ffprobe;
  std::string Source;  // "运行目录", "注册表" or "在线下载"
};

inline Json toJson(const FfmpegInfo& f) {
  return Json{{"dir", f.Dir}, {"ffmpeg", f.Ffmpeg}, {"ffprobe", f.Ffprobe}, {"source", f.Source}};
}

}  // namespace plenko

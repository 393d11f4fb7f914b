#pragma once
// The end picture of a job.
#include <optional>
#include <string>

#include "engine/frame.h"
#include "engine/request.h"

namespace plenko {

// The job's end picture: none when disabled, the path is blank or cannot be looked up, names
// neither a folder nor a regular file, a folder holds no picture, or the picture does not decode.
// A folder gives a random picture of it. Sends "[结尾图片] 使用固定图片: " or
// "[结尾图片] 文件夹随机选择: " with the path to the job's log.
std::optional<picture> loadEndImage(bool enabled, const std::string& path, const genContext& ctx);

}  // namespace plenko

#pragma once
// Whole-buffer writes to a file descriptor.
#include <string_view>

namespace plenko {

// Writes all of `bytes`, going on after short writes and interruptions. False on the first
// failure, with errno telling why.
bool writeAll(int fd, std::string_view bytes);

}  // namespace plenko

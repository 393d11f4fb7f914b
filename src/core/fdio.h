#pragma once
// Whole-buffer writes to a file descriptor, and the system's error text for a failed file call.
#include <string>
#include <string_view>

namespace plenko {

// Writes all of `bytes`, going on after short writes and interruptions. False on the first
// failure, with errno telling why.
bool writeAll(int fd, std::string_view bytes);

// "op path: reason", the reason being errno's text: call it right after the failed call.
std::string pathError(std::string_view op, std::string_view path);

}  // namespace plenko

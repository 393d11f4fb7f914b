#pragma once
// After the base video: the music track, the frame-rate check and the final file.
#include <string>

#include "core/error.h"

namespace plenko {

// Copies a file onto `dest` through a temporary file beside it: an existing `dest` is replaced
// only by a complete copy, and left as it was when the copy fails.
Result<void> copyFile(const std::string& src, const std::string& dest);

}  // namespace plenko

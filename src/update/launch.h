#pragma once
// Starting a downloaded update, and showing it in the file manager.
#include <string>

#include "core/error.h"

namespace plenko {

// Starts a program file (".AppImage") that lies inside the program folder, without waiting.
Result<void> launchUpdate(const std::string& path);
// The same rule for the program folder `programDir`.
Result<void> launchUpdateIn(const std::string& path, const std::string& programDir);

// Shows a file selected in the file manager (its folder opened when that cannot be done).
Result<void> revealUpdate(const std::string& path);

}  // namespace plenko

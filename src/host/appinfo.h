#pragma once
// Pieces of the program information.
#include <string>
#include <string_view>

namespace plenko {

// The running program file as the system reports it; "" when it cannot.
std::string runningProgramPath();
// programDir/music when that is a folder (links followed), otherwise "".
std::string defaultMusicDirFor(std::string_view programDir);

}  // namespace plenko

#pragma once
// Pieces of the program information.
#include <string>
#include <string_view>

namespace plenko {

// programDir/music when that is a folder (links followed), otherwise "".
std::string defaultMusicDirFor(std::string_view programDir);

}  // namespace plenko

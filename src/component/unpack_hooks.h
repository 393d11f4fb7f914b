#pragma once
// Seams of the final moves, for tests that stop an unpack between two moves or make a listing of
// the staging folder fail. The program sets none.
#include <functional>
#include <string>

#include "core/error.h"

namespace plenko {

struct UnpackHooks {
  // After each entry has been moved into place, with its destination path.
  std::function<void(const std::string& moved)> moved;
  // Takes the outcome of listing the staged folder `folder` and answers the one the moves go on with.
  std::function<Result<void>(const std::string& folder, Result<void> listed)> listed;
};

// Replaces the hooks of every unpack that commits from now on.
void setUnpackHooks(UnpackHooks hooks);

}  // namespace plenko

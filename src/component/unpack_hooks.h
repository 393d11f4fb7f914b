#pragma once
// Seams of an unpack, for tests that sweep its staging folder before it is locked, stop it between
// two final moves or make a listing of the staging folder fail. The program sets none.
#include <functional>
#include <string>

#include "core/error.h"

namespace plenko {

struct UnpackHooks {
  // After the staging folder `folder` has been made, before it is locked.
  std::function<void(const std::string& folder)> made;
  // After each entry has been moved into place, with its destination path.
  std::function<void(const std::string& moved)> moved;
  // Takes the outcome of listing the staged folder `folder` and answers the one the moves go on with.
  std::function<Result<void>(const std::string& folder, Result<void> listed)> listed;
};

// Replaces the hooks of every unpack that commits from now on.
void setUnpackHooks(UnpackHooks hooks);

}  // namespace plenko

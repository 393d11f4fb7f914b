#pragma once
// Knowing that a job's writer waits on a stopped encoder, without a guess at how long that takes.
#include <sys/types.h>

#include <chrono>

#include "support/wait.h"

namespace plenko::testing {

// Waits until the stopped encoder's input pipe has no room left: the writer then waits for room.
// False when that does not happen within `limit`, or when the encoder is gone.
bool waitForStuckWriter(pid_t encoder, std::chrono::milliseconds limit = kHangLimit);

}  // namespace plenko::testing

#pragma once
// One download and unpack of the component at a time per bin/ folder, across every instance of
// the program: a start holds a lock file in bin/ from before its download until it has recorded
// what it unpacked, and a second start waits for it, then looks again.
#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "core/fdio.h"

namespace plenko {

// The lock file in bin/. It is never removed: removing it would let two starts lock two files.
inline constexpr std::string_view kInstallLockName = "_ffmpeg_install.lock";

// How often a waiting start tries the lock again.
inline constexpr std::chrono::milliseconds kInstallLockPoll{200};

// Takes the lock of `binDir`, made when missing, calling `waiting` at once and then after every
// poll while another start holds it. The lock goes with the answer, or with the process that holds
// it. Empty when bin/ cannot be made, the lock file cannot be opened (or is no file) or its file
// system takes no locks: the caller goes on without it.
ownedFd lockInstall(const std::string& binDir, const std::function<void()>& waiting);

}  // namespace plenko

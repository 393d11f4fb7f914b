#pragma once
// One download and unpack of the component at a time per bin/ folder, across every instance of
// the program: a start holds bin/'s lock from before its download until it has recorded what it
// unpacked, and a second start waits for it, then looks again.
#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/fdio.h"

namespace plenko {

// The lock file in bin/. Earlier versions lock only this file, so it is still made and locked
// wherever it is a file. It is never removed: removing it would let two such starts lock two files.
inline constexpr std::string_view kInstallLockName = "_ffmpeg_install.lock";

// How often a waiting start tries the lock again.
inline constexpr std::chrono::milliseconds kInstallLockPoll{200};

// What a start holds while it downloads: the bin/ folder itself, which nothing put into bin/ can
// stand in for, and the lock file where it is a file this user may open.
struct InstallLock {
  ownedFd folder;
  ownedFd file;
};

// Takes the lock of `binDir`, made when missing, calling `waiting` at once and then after every
// poll while another start holds it. The lock goes with the answer, or with the process that holds
// it. Fails, naming why, when neither bin/ nor its lock file can be locked; with the kind
// OpenFailed when bin/ cannot be made.
Result<InstallLock> lockInstall(const std::string& binDir, const std::function<void()>& waiting);

}  // namespace plenko

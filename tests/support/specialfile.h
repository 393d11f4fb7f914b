#pragma once
// Entries of a folder that are neither files nor folders: a named pipe and a socket. Opening a
// pipe for reading blocks until a writer comes, so whatever reads one where it expects a file
// hangs.
#include <string>

#include "core/fdio.h"

namespace plenko::testing {

// A named pipe (FIFO) at `path`; fails the test when it cannot be made.
void makeFifo(const std::string& path);
// A Unix socket file at `path` (nobody listens on it); fails the test when it cannot be made.
void makeSocket(const std::string& path);

// The reading end of the pipe at `path`, opened without waiting for a writer; empty on failure.
ownedFd openFifoReader(const std::string& path);
// What has reached the pipe whose reading end is `reader`, without waiting for more.
std::string pendingBytes(int reader);

}  // namespace plenko::testing

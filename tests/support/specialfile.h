#pragma once
// Entries of a folder that are neither files nor folders: a named pipe and a socket. Opening a
// pipe for reading blocks until a writer comes, so whatever reads one where it expects a file
// hangs.
#include <string>

namespace plenko::testing {

// A named pipe (FIFO) at `path`; fails the test when it cannot be made.
void makeFifo(const std::string& path);
// A Unix socket file at `path` (nobody listens on it); fails the test when it cannot be made.
void makeSocket(const std::string& path);

}  // namespace plenko::testing

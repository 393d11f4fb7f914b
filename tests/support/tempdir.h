#pragma once
// A fresh folder for one test, removed with everything in it at the end, and the file helpers
// the tests use inside it.
#include <chrono>
#include <set>
#include <string>
#include <string_view>

#include "support/wait.h"

namespace plenko::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // path()/name
  std::string operator/(std::string_view name) const;

 private:
  std::string path_;
};

// Writes a whole file (parents must exist); fails the test on error.
void writeFile(const std::string& path, std::string_view bytes);
// Reads a whole file; "" when missing.
std::string slurp(const std::string& path);
// Writes an executable shell script ("#!/bin/sh" and `body`); answers its path.
std::string writeScript(const std::string& path, std::string_view body);
// The names of the entries of a folder.
std::set<std::string> namesIn(const std::string& dir);
// Waits until a file exists (another process writes it); false when it did not come in time.
bool waitForFile(const std::string& path, std::chrono::milliseconds limit = kHangLimit);

}  // namespace plenko::testing

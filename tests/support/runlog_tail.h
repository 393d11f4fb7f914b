#pragma once
// Reads what the run log gained since a point, to find the lines one call wrote.
#include <string>

#include "core/paths.h"
#include "support/tempdir.h"

namespace plenko::testing {

class RunLogTail {
 public:
  RunLogTail() : start_(slurp(path()).size()) {}
  std::string added() const {
    std::string all = slurp(path());
    return all.size() >= start_ ? all.substr(start_) : all;  // rotated meanwhile: all of the new file
  }

 private:
  static std::string path() { return joinPath(tempRoot(), "run.log"); }
  size_t start_;
};

}  // namespace plenko::testing

#pragma once
// Reads what the run log gained since a point, to find the lines one call wrote.
#include <sys/stat.h>

#include <string>

#include "core/paths.h"
#include "support/tempdir.h"

namespace plenko::testing {

class RunLogTail {
 public:
  RunLogTail() : start_(slurp(path()).size()), file_(fileId(path())) {}
  std::string added() const {
    // Rotated meanwhile (other test programs share the log): the rest of the old file, then the new.
    if (file_ != 0 && fileId(path()) != file_) return after(slurp(path() + ".1")) + slurp(path());
    return after(slurp(path()));
  }

 private:
  static std::string path() { return joinPath(tempRoot(), "run.log"); }
  static ino_t fileId(const std::string& file) {
    struct stat st {};
    return ::stat(file.c_str(), &st) == 0 ? st.st_ino : 0;
  }
  std::string after(const std::string& all) const { return all.size() >= start_ ? all.substr(start_) : all; }
  size_t start_;
  ino_t file_;
};

}  // namespace plenko::testing

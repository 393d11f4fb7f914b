#pragma once
// A fresh folder for one test, removed with everything in it at the end.
#include <string>
#include <string_view>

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

}  // namespace plenko::testing

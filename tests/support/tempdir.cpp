/*
 * Implements the per-test folder and the file helpers used inside it. TempDir creates a unique
 * folder under the system temp path when constructed and deletes it with all its content when
 * destroyed. The free functions write, read, list and wait for files, and report failures through
 * gtest assertions where they can.
 */
#include "support/tempdir.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace plenko::testing {

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "plenko-test-XXXXXX").string();
  // mkdtemp rewrites the trailing XXXXXX in place, which is why the writable buffer of tmpl is
  // passed; it also creates the folder, with mode 0700.
  char* p = ::mkdtemp(tmpl.data());
  if (!p) throw std::runtime_error("mkdtemp failed");
  path_ = p;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Gives the owner full rights on the top folder again before removal, so a test that took them
  // away still gets it removed; errors go into ec so the destructor never throws.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

std::string TempDir::operator/(std::string_view name) const { return path_ + "/" + std::string(name); }

void writeFile(const std::string& path, std::string_view bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  ASSERT_TRUE(f) << "cannot write " << path;
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  // A missing file leaves f unopened, so nothing is streamed and the result is the empty string.
  s << f.rdbuf();
  return s.str();
}

std::string writeScript(const std::string& path, std::string_view body) {
  writeFile(path, "#!/bin/sh\n" + std::string(body));
  ::chmod(path.c_str(), 0755);
  return path;
}

std::set<std::string> namesIn(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

bool waitForFile(const std::string& path, std::chrono::milliseconds limit) {
  // Only existence is polled, so a file another process is still writing may be seen before it is
  // complete.
  return waitUntil([&] { return std::filesystem::exists(path); }, limit);
}

}  // namespace plenko::testing

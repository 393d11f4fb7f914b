#pragma once
// What the fuzz targets share: a private scratch folder, whole-file writes, and a check that
// stops the run with a message (an abort is what the fuzzer and the replay both report).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace plenko::fuzz {

// A folder of this process, made at the first call below $TMPDIR (or /tmp) and removed at exit.
const std::string& scratchDir();

// Replaces the file at path with the bytes; aborts when it cannot.
void putFile(const std::string& path, std::string_view bytes);

// Removes a folder and everything in it (links are removed, never followed).
void removeTree(const std::string& path);

inline std::string_view asText(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

[[noreturn]] inline void failed(const char* file, int line, const char* what) {
  std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, what);
  std::fflush(stderr);
  std::abort();
}

}  // namespace plenko::fuzz

#define FUZZ_CHECK(cond)                                              \
  do {                                                                \
    if (!(cond)) ::plenko::fuzz::failed(__FILE__, __LINE__, #cond);   \
  } while (0)

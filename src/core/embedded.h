#pragma once
// A file stored in the program at build time (cmake/embed.cmake writes the tables).
#include <span>
#include <string_view>

namespace plenko {

struct EmbeddedFile {
  std::string_view path;  // a root path: "/index.html"
  std::string_view data;
};

// The file at `path` in a table, or nullptr.
inline const EmbeddedFile* findEmbedded(std::span<const EmbeddedFile> table, std::string_view path) {
  for (const EmbeddedFile& f : table)
    if (f.path == path) return &f;
  return nullptr;
}

}  // namespace plenko

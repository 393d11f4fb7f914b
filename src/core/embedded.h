#pragma once
// A file stored in the program at build time (cmake/embed.cmake writes the tables).
#include <string_view>

namespace plenko {

struct EmbeddedFile {
  std::string_view path;  // a root path: "/index.html"
  std::string_view data;
};

}  // namespace plenko

/*
 * Implements the scratch folder, whole-file writes and tree removal that the fuzz targets share; a
 * scratch folder or file that cannot be made ends the process through failed.
 */
#include "fuzz_support.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

#include "core/fdio.h"

namespace plenko::fuzz {

const std::string& scratchDir() {
  static const std::string dir = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/plenko-fuzz-XXXXXX";
    // mkdtemp rewrites the XXXXXX in place, so tmpl holds the made folder's path afterwards.
    if (!::mkdtemp(tmpl.data())) failed(__FILE__, __LINE__, "mkdtemp");
    static const std::string removeAtExit = tmpl;
    // The path is copied into a static because an atexit handler must be a captureless function;
    // the folder goes only on a normal exit.
    std::atexit([] { removeTree(removeAtExit); });
    return tmpl;
  }();
  return dir;
}

void putFile(const std::string& path, std::string_view bytes) {
  ownedFd fd{::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)};
  if (!fd) failed(__FILE__, __LINE__, ("open " + path).c_str());
  const bool ok = writeAll(fd.get(), bytes, path).has_value();
  if (fd.close() != 0 || !ok) failed(__FILE__, __LINE__, ("write " + path).c_str());
}

void removeTree(const std::string& path) {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
}

}  // namespace plenko::fuzz

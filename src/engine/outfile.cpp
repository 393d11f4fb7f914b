#include "engine/outfile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/fdio.h"
#include "core/fileio.h"
#include "core/paths.h"
#include "core/util.h"

namespace plenko {

std::string outputTempPath(const std::string& output) {
  const std::string name = baseName(output);
  const size_t dot = name.rfind('.');
  const std::string ext = dot == std::string::npos ? std::string() : name.substr(dot);
  return joinPath(dirName(output), strf(".plenko-%016x", randInt(INT64_MAX)) + ext);
}

Result<void> commitOutput(const std::string& temp, const std::string& output) {
  auto failed = [&](const char* op) -> Result<void> {
    Error e = errf("%s", pathError(op, output));  // errno first, before the clean-up touches it
    discardTemp(temp);
    return fail(std::move(e));
  };
  const int fd = ::open(temp.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return failed("open");
  if (const char* step = syncAndRename(fd, temp, output)) return failed(step);
  return {};
}

void discardTemp(const std::string& temp) { ::unlink(temp.c_str()); }

}  // namespace plenko

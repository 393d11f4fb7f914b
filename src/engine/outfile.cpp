#include "engine/outfile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/fdio.h"
#include "core/paths.h"
#include "core/util.h"

namespace plenko {

std::string outputTempPath(const std::string& output) {
  return joinPath(dirName(output), strf(".plenko-%016x.mp4", randInt(INT64_MAX)));
}

Result<void> commitOutput(const std::string& temp, const std::string& output) {
  int fd = ::open(temp.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    Error e = errf("%s", pathError("open", output));
    discardTemp(temp);
    return fail(std::move(e));
  }
  // The content must be on disk before the name points at it.
  if (::fsync(fd) != 0) {
    Error e = errf("%s", pathError("sync", output));
    ::close(fd);
    discardTemp(temp);
    return fail(std::move(e));
  }
  ::close(fd);
  if (std::rename(temp.c_str(), output.c_str()) != 0) {
    Error e = errf("%s", pathError("rename", output));
    discardTemp(temp);
    return fail(std::move(e));
  }
  return {};
}

void discardTemp(const std::string& temp) { ::unlink(temp.c_str()); }

}  // namespace plenko

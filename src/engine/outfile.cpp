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
  const bool bare = dot == std::string::npos || dot + 1 == name.size();
  const std::string ext = bare ? std::string(".mp4") : name.substr(dot);
  return joinPath(dirName(output), strf(".plenko-%016x", randInt(INT64_MAX)) + ext);
}

Result<void> commitOutput(const std::string& temp, const std::string& output) {
  // The message is made first, before the clean-up touches errno.
  auto failed = [&](std::string message) -> Result<void> {
    discardTemp(temp);
    return fail(Error{std::move(message)});
  };
  ownedFd fd{::open(temp.c_str(), O_RDONLY | O_CLOEXEC)};
  if (!fd) return failed(pathError("open", output));
  if (auto r = syncAndRename(fd.release(), temp, output); !r) {
    return failed(pathError(failedStep(r.error()), output, static_cast<int>(r.error().code)));
  }
  return {};
}

void discardTemp(const std::string& temp) { ::unlink(temp.c_str()); }

}  // namespace plenko

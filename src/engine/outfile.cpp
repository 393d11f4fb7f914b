#include "engine/outfile.h"

#include <fcntl.h>
#include <sys/stat.h>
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

Result<std::string> createTempBeside(const std::string& output, ownedFd& out) {
  for (int attempt = 0;; ++attempt) {
    std::string temp = outputTempPath(output);
    out.reset(::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (out) return temp;
    if (errno != EEXIST || attempt >= 8) return fail("%s", pathError("open", output));
  }
}

Result<void> checkOutputWritable(const std::string& output) {
  // The final rename replaces a file or a link, but never a folder. A link is not followed: the
  // rename would replace the link itself.
  struct stat st {};
  if (::lstat(output.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return fail("%s", pathError("open", output, EISDIR));
  ownedFd probe;
  auto temp = createTempBeside(output, probe);
  if (!temp) return fail(temp.error());
  probe.reset();
  discardTemp(*temp);
  return {};
}

Error outputWriteError(const Error& e) { return errf("写入输出文件失败: %v", e); }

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

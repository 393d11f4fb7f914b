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

Result<besideFile> createTempBeside(const std::string& output) {
  for (int attempt = 0;; ++attempt) {
    auto file = besideFile::create(outputTempPath(output), output, O_RDWR | O_EXCL, 0666);
    if (file) return file;
    const int err = static_cast<int>(file.error().code);
    if (err != EEXIST || attempt >= 8) return fail("%s", pathError("open", output, err));
  }
}

namespace {

// Whether the output's name, in bytes, is longer than its folder's file system takes. The probe
// below cannot tell: its own name is short.
bool nameTooLong(const std::string& output) {
  const long max = ::pathconf(dirName(output).c_str(), _PC_NAME_MAX);
  return max > 0 && baseName(output).size() > static_cast<size_t>(max);
}

}  // namespace

Result<void> checkOutputWritable(const std::string& output) {
  if (nameTooLong(output)) return fail("%s", pathError("open", output, ENAMETOOLONG));
  // The final rename replaces a file or a link, but never a folder. A link is not followed: the
  // rename would replace the link itself.
  struct stat st {};
  if (::lstat(output.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return fail("%s", pathError("open", output, EISDIR));
  // The probe is removed again as it goes.
  if (auto probe = createTempBeside(output); !probe) return fail(probe.error());
  return {};
}

Error outputWriteError(const Error& e) { return errf("写入输出文件失败: %v", e); }

Result<void> commitOutput(const std::string& temp, const std::string& output) {
  auto file = besideFile::adopt(temp, output);
  if (!file) return fail("%s", pathError("open", output, static_cast<int>(file.error().code)));
  return commitOutput(std::move(*file), output);
}

Result<void> commitOutput(besideFile file, const std::string& output) {
  auto r = file.commit();
  if (!r) return fail("%s", pathError(failedStep(r.error()), output, static_cast<int>(r.error().code)));
  return {};
}

void discardTemp(const std::string& temp) { ::unlink(temp.c_str()); }

}  // namespace plenko

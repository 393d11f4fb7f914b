#include "core/dirlist.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "core/fdio.h"
#include "core/paths.h"

namespace plenko {
namespace {

Result<void> visit(DIR* d, std::string_view shown, const dirVisitor& each) {
  for (;;) {
    errno = 0;
    const dirent* e = ::readdir(d);
    if (!e) {
      if (errno != 0) return fail(Error{pathError("read", shown)});
      return {};
    }
    const std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    each(dirEntry{name, e->d_type});
  }
}

}  // namespace

bool isFolderEntry(const std::string& dir, const dirEntry& e) {
  if (e.type != DT_UNKNOWN) return e.type == DT_DIR;
  struct stat st {};
  return ::lstat(joinPath(dir, e.name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

Result<void> forEachEntry(const std::string& path, const dirVisitor& each) {
  const ownedDir d(::opendir(path.c_str()));
  if (!d) return fail(Error{pathError("open", path)});
  return visit(d.get(), path, each);
}

Result<void> forEachEntry(int dirFd, std::string_view shown, const dirVisitor& each) {
  // The listing reads through a descriptor of its own, so that closing it leaves `dirFd` open.
  ownedFd own{::fcntl(dirFd, F_DUPFD_CLOEXEC, 0)};
  if (!own) return fail(Error{pathError("open", shown)});
  const ownedDir d(::fdopendir(own.get()));
  if (!d) return fail(Error{pathError("open", shown)});
  own.release();  // the listing closes it now
  // A duplicate shares its position with `dirFd`: start from the beginning whatever was read.
  ::rewinddir(d.get());
  return visit(d.get(), shown, each);
}

}  // namespace plenko

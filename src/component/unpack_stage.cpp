#include "component/unpack_stage.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "component/package.h"
#include "core/dirlist.h"
#include "core/paths.h"

namespace plenko {
namespace {

constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

std::unexpected<Error> failedAt(std::string_view op, const std::string& shown, int err) {
  return fail(Error{pathError(op, shown, err)});
}

// The names in an open folder, in byte order; as many as could be read.
std::vector<std::string> namesIn(int dirFd) {
  std::vector<std::string> names;
  (void)forEachEntry(dirFd, "", [&](const dirEntry& e) { names.emplace_back(e.name); });
  std::ranges::sort(names);
  return names;
}

}  // namespace

Result<Stage> Stage::make(int baseFd, std::string base, const struct stat& archiveFile) {
  const std::string name(kUnpackStagingName);
  const std::string shown = joinPath(base, name);
  if (::mkdirat(baseFd, name.c_str(), 0700) != 0) return failedAt("mkdir", shown, errno);
  ownedFd fd{::openat(baseFd, name.c_str(), kDirFlags)};
  if (!fd) return failedAt("open", shown, errno);
  return Stage(baseFd, std::move(base), archiveFile, std::move(fd));
}

std::string Stage::shownPath(std::span<const std::string> elems) const {
  std::string p = base_;
  for (const auto& el : elems) p = joinPath(p, el);
  return p;
}

// Walks the destination along `elems` without changing it. A missing element or a link ends the
// walk well: the entry will make or replace it. Anything else that is no folder where a folder
// belongs fails the folder step; a folder where the file belongs fails the file's open.
Result<bool> Stage::checkDestination(const Elements& elems, bool isFolder) const {
  ownedFd cur{::fcntl(baseFd_, F_DUPFD_CLOEXEC, 0)};
  if (!cur) return failedAt("open", base_, errno);
  for (size_t i = 0; i < elems.size(); ++i) {
    const bool fileItself = !isFolder && i + 1 == elems.size();
    const std::string_view step = fileItself ? "open" : "mkdir";
    const char* name = elems[i].c_str();
    struct stat st {};
    if (::fstatat(cur.get(), name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) return true;
      return failedAt(step, shownPath(std::span(elems).first(i + 1)), errno);
    }
    if (S_ISLNK(st.st_mode)) return true;
    if (fileItself) {
      if (S_ISDIR(st.st_mode)) return failedAt(step, shownPath(elems), EISDIR);
      return !(S_ISREG(st.st_mode) && st.st_dev == archive_.st_dev && st.st_ino == archive_.st_ino);
    }
    if (!S_ISDIR(st.st_mode)) return failedAt(step, shownPath(std::span(elems).first(i + 1)), ENOTDIR);
    if (i + 1 == elems.size()) break;
    ownedFd next{::openat(cur.get(), name, kDirFlags)};
    if (!next) return failedAt(step, shownPath(std::span(elems).first(i + 1)), errno);
    cur = std::move(next);
  }
  return true;
}

// Opens the staged folder of `elems`, making the missing ones.
Result<ownedFd> Stage::enterStaged(std::span<const std::string> elems) const {
  ownedFd cur{::fcntl(stageFd_.get(), F_DUPFD_CLOEXEC, 0)};
  if (!cur) return failedAt("open", base_, errno);
  for (size_t i = 0; i < elems.size(); ++i) {
    const char* name = elems[i].c_str();
    if (::mkdirat(cur.get(), name, 0755) != 0 && errno != EEXIST) {
      return failedAt("mkdir", shownPath(elems.first(i + 1)), errno);
    }
    ownedFd next{::openat(cur.get(), name, kDirFlags)};
    if (!next) return failedAt("mkdir", shownPath(elems.first(i + 1)), errno);  // an earlier entry staged a file here
    cur = std::move(next);
  }
  return cur;
}

Result<void> Stage::folder(const Elements& elems) {
  if (auto ok = checkDestination(elems, true); !ok) return fail(ok.error());
  if (auto dir = enterStaged(elems); !dir) return fail(dir.error());
  return {};
}

Result<bool> Stage::fileWanted(const Elements& elems) {
  if (elems.empty()) return failedAt("open", base_, EISDIR);
  return checkDestination(elems, false);
}

Result<ownedFd> Stage::create(const Elements& elems) {
  auto dir = enterStaged(std::span(elems).first(elems.size() - 1));
  if (!dir) return fail(dir.error());
  const std::string shown = shownPath(elems);
  const char* name = elems.back().c_str();
  struct stat st {};
  if (::fstatat(dir->get(), name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISDIR(st.st_mode)) return failedAt("open", shown, EISDIR);
    if (::unlinkat(dir->get(), name, 0) != 0) return failedAt("remove", shown, errno);
  }
  // Unpacked programs must be runnable here, so files get the execute bits the umask allows.
  ownedFd out{::openat(dir->get(), name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0777)};
  if (!out) return failedAt("open", shown, errno);
  return out;
}

Result<void> Stage::commit() { return merge(stageFd_.get(), baseFd_, {}); }

Result<void> Stage::merge(int fromFd, int toFd, const Elements& at) const {
  for (const std::string& n : namesIn(fromFd)) {
    Elements elems = at;
    elems.push_back(n);
    const std::string shown = shownPath(elems);
    const char* name = n.c_str();
    struct stat staged {};
    struct stat there {};
    if (::fstatat(fromFd, name, &staged, AT_SYMLINK_NOFOLLOW) != 0) return failedAt("stat", shown, errno);
    const bool present = ::fstatat(toFd, name, &there, AT_SYMLINK_NOFOLLOW) == 0;
    if (S_ISDIR(staged.st_mode) && present && S_ISDIR(there.st_mode)) {
      ownedFd from{::openat(fromFd, name, kDirFlags)};
      if (!from) return failedAt("open", shown, errno);
      ownedFd to{::openat(toFd, name, kDirFlags)};
      if (!to) return failedAt("open", shown, errno);
      if (auto r = merge(from.get(), to.get(), elems); !r) return r;
      continue;
    }
    // A link gives way to a folder; a file's rename replaces whatever entry is there.
    if (S_ISDIR(staged.st_mode) && present && S_ISLNK(there.st_mode) && ::unlinkat(toFd, name, 0) != 0) {
      return failedAt("remove", shown, errno);
    }
    if (::renameat(fromFd, name, toFd, name) != 0) return failedAt("rename", shown, errno);
  }
  return {};
}

}  // namespace plenko

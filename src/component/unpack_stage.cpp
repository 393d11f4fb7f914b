#include "component/unpack_stage.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "component/package.h"
#include "component/programs.h"
#include "component/unpack_hooks.h"
#include "core/dirlist.h"
#include "core/folderlock.h"
#include "core/hook.h"
#include "core/paths.h"

namespace plenko {
namespace {

constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
constexpr int kStagingAttempts = 3;

std::unexpected<Error> failedAt(std::string_view op, const std::string& shown, int err) {
  return fail(Error{pathError(op, shown, err)});
}

hookSlot<UnpackHooks> hooks;

// The names in an open folder, in byte order. A folder that cannot be listed to its end fails the
// moves: what it holds would otherwise stay behind and go with the staging folder.
Result<std::vector<std::string>> namesIn(int dirFd, const std::string& shown, const UnpackHooks& h) {
  std::vector<std::string> names;
  Result<void> listed = forEachEntry(dirFd, shown, [&](const dirEntry& e) { names.emplace_back(e.name); });
  if (h.listed) listed = h.listed(shown, std::move(listed));
  if (!listed) return fail(listed.error());
  std::ranges::sort(names);
  return names;
}

std::string keyOf(const std::string& parent, const std::string& name) {
  return parent.empty() ? name : parent + "/" + name;
}

}  // namespace

void setUnpackHooks(UnpackHooks h) { hooks.set(std::move(h)); }

void removeUnpackStaging(const std::string& destDir) {
  const std::string path = joinPath(destDir, kUnpackStagingName);
  // A live unpack, in this program or another instance of it, holds its staging folder's lock;
  // a killed one's lock went with it.
  const sweepLock held = tryLockFolder(path);
  if (held.inUse) return;
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
}

Result<Stage> Stage::make(int baseFd, std::string base, const struct stat& archiveFile) {
  const std::string name(kUnpackStagingName);
  const std::string shown = joinPath(base, name);
  // Locked for the whole unpack, so that no sweep takes the folder from under it. Another
  // instance's sweep may take the fresh folder before its lock: it is then made again.
  for (int attempt = 1;; ++attempt) {
    if (::mkdirat(baseFd, name.c_str(), 0700) != 0) return failedAt("mkdir", shown, errno);
    if (const UnpackHooks h = hooks.get(); h.made) h.made(shown);
    ownedFd fd = lockFolder(shown);
    if (fd) return Stage(baseFd, std::move(base), archiveFile, std::move(fd));
    if (errno != ENOENT || attempt == kStagingAttempts) return failedAt("open", shown, errno);
  }
}

void Stage::discard() {
  std::error_code ec;
  std::filesystem::remove_all(joinPath(base_, kUnpackStagingName), ec);
  stagedDir_.reset();
  stageFd_.reset();  // the lock goes once the folder has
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

// Opens the staged folder of `elems`, making the missing ones. The answer stays open until the
// next call; entries of one folder tend to come together, so it is kept for the next one.
Result<int> Stage::enterStaged(std::span<const std::string> elems) {
  if (elems.empty()) return stageFd_.get();
  if (stagedDir_ && std::ranges::equal(elems, stagedAt_)) return stagedDir_.get();
  stagedDir_.reset();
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
  stagedAt_.assign(elems.begin(), elems.end());
  stagedDir_ = std::move(cur);
  return stagedDir_.get();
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
  if (::fstatat(*dir, name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISDIR(st.st_mode)) return failedAt("open", shown, EISDIR);
    if (::unlinkat(*dir, name, 0) != 0) return failedAt("remove", shown, errno);
  }
  // Unpacked programs must be runnable here, so files get the execute bits the umask allows.
  ownedFd out{::openat(*dir, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0777)};
  if (!out) return failedAt("open", shown, errno);
  if (isProgramName(elems.back())) {
    std::string key;
    for (const auto& el : elems) holders_.insert(key = keyOf(key, el));
    programs_.insert(elems);
  }
  return out;
}

Result<void> Stage::commit() {
  // Every staged file on disk before the first one is moved into place, so that a power cut never
  // leaves a short program there: one sync for the whole file system rather than one per file.
  if (::syncfs(stageFd_.get()) != 0) return failedAt("sync", joinPath(base_, kUnpackStagingName), errno);
  return merge(stageFd_.get(), baseFd_, {}, hooks.get());
}

// Removes from the destination what each staged program will replace. An old program left beside
// the first new one to move in would make a pair of the two, and a kill before the last move would
// leave that pair for the next start to take for a whole component.
Result<void> Stage::removeReplacedPrograms() const {
  for (const Elements& elems : programs_) {
    ownedFd cur{::fcntl(baseFd_, F_DUPFD_CLOEXEC, 0)};
    if (!cur) return failedAt("open", base_, errno);
    bool there = true;
    for (size_t i = 0; there && i + 1 < elems.size(); ++i) {
      // A missing folder or a link holds no old program; the move makes or replaces it.
      ownedFd next{::openat(cur.get(), elems[i].c_str(), kDirFlags)};
      if (!next && errno != ENOENT && errno != ENOTDIR && errno != ELOOP) {
        return failedAt("open", shownPath(std::span(elems).first(i + 1)), errno);
      }
      there = static_cast<bool>(next);
      cur = std::move(next);
    }
    if (there && ::unlinkat(cur.get(), elems.back().c_str(), 0) != 0 && errno != ENOENT) {
      return failedAt("remove", shownPath(elems), errno);
    }
  }
  return {};
}

Result<void> Stage::merge(int fromFd, int toFd, const Elements& at, const UnpackHooks& h) const {
  std::string staged = joinPath(base_, std::string(kUnpackStagingName));
  std::string key;
  for (const auto& el : at) {
    staged = joinPath(staged, el);
    key = keyOf(key, el);
  }
  auto names = namesIn(fromFd, staged, h);
  if (!names) return fail(names.error());
  // What holds a program goes last: until the last move, a kill leaves no new pair for the search
  // to take for a whole component.
  const auto firstHolder = std::ranges::stable_partition(*names, [&](const std::string& n) {
                             return !holders_.contains(keyOf(key, n));
                           }).begin();
  for (auto it = names->begin(); it != names->end(); ++it) {
    const std::string& n = *it;
    // The old programs go just before the first entry that holds a new one moves.
    if (at.empty() && it == firstHolder) {
      if (auto r = removeReplacedPrograms(); !r) return r;
    }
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
      if (auto r = merge(from.get(), to.get(), elems, h); !r) return r;
      continue;
    }
    // A link gives way to a folder; a file's rename replaces whatever entry is there.
    if (S_ISDIR(staged.st_mode) && present && S_ISLNK(there.st_mode) && ::unlinkat(toFd, name, 0) != 0) {
      return failedAt("remove", shown, errno);
    }
    if (::renameat(fromFd, name, toFd, name) != 0) return failedAt("rename", shown, errno);
    if (h.moved) h.moved(shown);
  }
  return {};
}

}  // namespace plenko

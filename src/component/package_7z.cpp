// Unpacking the component package. Only folders and file contents come out of an archive:
// no times, no attributes, no links, and nothing outside the destination folder. Every path
// element is opened relative to its parent without following links, so a link already in the
// destination (to a folder or a file) is replaced, never written through.
#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <span>
#include <vector>

#include "component/package.h"
#include "core/fdio.h"
#include "core/paths.h"

namespace plenko {
namespace {

using Elements = std::vector<std::string>;
using Unpacked = Result<void>;

struct ArchiveFree {
  void operator()(archive* a) const { archive_read_free(a); }
};

std::string archiveErr(archive* a, const char* what) {
  const char* s = archive_error_string(a);
  return s && *s ? std::string(s) : std::string(what);
}

std::unexpected<Error> failed(std::string msg) { return fail(Error{std::move(msg)}); }

// Whether target lies inside base (both cleaned): base itself or below it.
bool inside(const std::string& target, const std::string& base) {
  if (target == base) return true;
  std::string prefix = base.ends_with('/') ? base : base + "/";
  return target.starts_with(prefix);
}

// The elements of target below base; empty for base itself.
Elements elementsBelow(const std::string& target, const std::string& base) {
  Elements out;
  if (target == base) return out;
  std::string_view rest = std::string_view(target).substr(base.ends_with('/') ? base.size() : base.size() + 1);
  while (!rest.empty()) {
    size_t slash = rest.find('/');
    if (std::string_view el = rest.substr(0, slash); !el.empty()) out.emplace_back(el);
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  return out;
}

// Writes the entries of one archive below one open destination folder, remembering what it
// made so that a refused archive can be taken back.
class Unpacker {
 public:
  Unpacker(int baseFd, std::string base, const struct stat& archiveFile, int64_t maxBytes)
      : baseFd_(baseFd), base_(std::move(base)), archive_(archiveFile), maxBytes_(maxBytes) {}

  Unpacked folder(const Elements& elems) {
    std::string err;
    ownedFd dir{enter(elems, true, err)};
    if (!dir) return failed(err);
    return {};
  }

  Unpacked file(archive* a, const Elements& elems, std::vector<char>& buf) {
    const std::string shown = shownPath(elems);
    if (elems.empty()) {
      errno = EISDIR;
      return failed(pathError("open", shown));
    }
    std::string err;
    ownedFd dir{enter(std::span(elems).first(elems.size() - 1), true, err)};
    if (!dir) return failed(err);
    const char* name = elems.back().c_str();
    struct stat st {};
    if (::fstatat(dir.get(), name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
      // The archive being read is never a target: writing it would cut off what follows.
      if (S_ISREG(st.st_mode) && st.st_dev == archive_.st_dev && st.st_ino == archive_.st_ino) return {};
      if (S_ISLNK(st.st_mode) && ::unlinkat(dir.get(), name, 0) != 0) return failed(pathError("remove", shown));
    }
    // Unpacked programs must be runnable here, so files get the execute bits the umask allows.
    ownedFd out{::openat(dir.get(), name, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0777)};
    if (!out) return failed(pathError("open", shown));
    files_.push_back(elems);
    for (;;) {
      la_ssize_t n = archive_read_data(a, buf.data(), buf.size());
      if (n == 0) break;
      if (n < 0) return failed(archiveErr(a, "read error"));
      if (written_ + n > maxBytes_) {
        return fail(withKind(errf("unpacked content over the limit of %d bytes", maxBytes_), ErrorKind::TooLarge));
      }
      written_ += n;
      if (auto w = writeAll(out.get(), std::string_view(buf.data(), static_cast<size_t>(n)), shown); !w) return w;
    }
    if (out.close() != 0) return failed(pathError("close", shown));
    return {};
  }

  // Removes every file this unpacking wrote and every folder it made that is empty again.
  void undo() {
    std::string ignored;
    for (auto it = files_.rbegin(); it != files_.rend(); ++it) {
      ownedFd dir{enter(std::span(*it).first(it->size() - 1), false, ignored)};
      if (dir) (void)::unlinkat(dir.get(), it->back().c_str(), 0);
    }
    for (auto it = folders_.rbegin(); it != folders_.rend(); ++it) {
      ownedFd dir{enter(std::span(*it).first(it->size() - 1), false, ignored)};
      if (dir) (void)::unlinkat(dir.get(), it->back().c_str(), AT_REMOVEDIR);
    }
  }

 private:
  std::string shownPath(std::span<const std::string> elems) const {
    std::string p = base_;
    for (const auto& el : elems) p = joinPath(p, el);
    return p;
  }

  // Opens the folder of `elems` below the base, one element at a time and never through a
  // link. With `make`, missing folders are made and a link in a folder's place is replaced by
  // a folder. Answers the open folder, or -1 with `err` set.
  int enter(std::span<const std::string> elems, bool make, std::string& err) {
    ownedFd cur{::fcntl(baseFd_, F_DUPFD_CLOEXEC, 0)};
    if (!cur) {
      err = pathError("open", base_);
      return -1;
    }
    for (size_t i = 0; i < elems.size(); ++i) {
      const char* name = elems[i].c_str();
      ownedFd next;
      for (int round = 0; !next && round < 3; ++round) {
        next.reset(::openat(cur.get(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (next || !make) break;
        const int why = errno;
        struct stat st {};
        if (why == ENOENT) {
          if (::mkdirat(cur.get(), name, 0755) == 0) {
            folders_.emplace_back(elems.begin(), elems.begin() + static_cast<std::ptrdiff_t>(i) + 1);
          } else if (errno != EEXIST) {
            err = pathError("mkdir", shownPath(elems.first(i + 1)));
            return -1;
          }
        } else if ((why == ELOOP || why == ENOTDIR) && ::fstatat(cur.get(), name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                   S_ISLNK(st.st_mode)) {
          if (::unlinkat(cur.get(), name, 0) != 0) {
            err = pathError("remove", shownPath(elems.first(i + 1)));
            return -1;
          }
        } else {
          errno = why;
          break;
        }
      }
      if (!next) {
        // Making the folders is the folder step, whichever call of the walk failed.
        err = pathError(make ? "mkdir" : "open", shownPath(elems.first(i + 1)));
        return -1;
      }
      cur = std::move(next);
    }
    return cur.release();
  }

  int baseFd_;
  std::string base_;
  struct stat archive_;
  int64_t maxBytes_;
  int64_t written_ = 0;
  std::vector<Elements> files_;
  std::vector<Elements> folders_;
};

}  // namespace

Result<void> extract7z(const std::string& archivePath, const std::string& destDir, int64_t maxBytes) {
  // The archive is read through its own descriptor, so that its identity is known.
  ownedFd arcFd{::open(archivePath.c_str(), O_RDONLY | O_CLOEXEC)};
  struct stat arcStat {};
  if (!arcFd || ::fstat(arcFd.get(), &arcStat) != 0) return failed(pathError("open", archivePath));
  std::unique_ptr<archive, ArchiveFree> a(archive_read_new());
  if (!a) return failed("out of memory");
  archive_read_support_format_7zip(a.get());
  archive_read_add_passphrase(a.get(), "");
  if (archive_read_open_fd(a.get(), arcFd.get(), 1 << 16) != ARCHIVE_OK) {
    return failed(archiveErr(a.get(), "cannot open archive"));
  }

  // A relative destination is made absolute, so that "." and its entries compare as paths.
  std::string base = cleanPath(destDir);
  if (!base.starts_with('/')) {
    std::error_code ec;
    auto abs = std::filesystem::absolute(base, ec);
    if (!ec) base = cleanPath(abs.string());
  }
  if (auto made = makeDirs(base); !made) return made;
  ownedFd baseFd{::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (!baseFd) return failed(pathError("open", base));

  Unpacker out(baseFd.get(), base, arcStat, maxBytes);
  std::vector<char> buf(1 << 18);
  for (;;) {
    archive_entry* e = nullptr;
    int rc = archive_read_next_header(a.get(), &e);
    if (rc == ARCHIVE_EOF) break;
    if (rc < ARCHIVE_WARN) return failed(archiveErr(a.get(), "cannot read archive"));

    const char* raw = archive_entry_pathname_utf8(e);
    if (!raw) raw = archive_entry_pathname(e);
    std::string_view name = raw ? raw : "";
    if (name.starts_with('/')) name.remove_prefix(1);  // one leading "/" only
    std::string target = joinPath(base, name);
    if (!inside(target, base)) continue;
    const Elements elems = elementsBelow(target, base);

    Unpacked r;
    mode_t type = archive_entry_filetype(e);
    if (type == AE_IFDIR) {
      r = out.folder(elems);
    } else if (type == AE_IFREG && !archive_entry_hardlink(e)) {
      r = out.file(a.get(), elems, buf);
    }
    // Links and special files are never created.
    if (!r) {
      if (r.error().kind == ErrorKind::TooLarge) out.undo();
      return r;
    }
  }
  return {};
}

}  // namespace plenko

// Unpacking the component package. Only folders and file contents come out of an archive:
// no times, no attributes, no links, and nothing outside the destination folder. The entries
// are written into a staging folder inside the destination and moved into place once the whole
// archive has unpacked; every path element is opened relative to its parent without following
// links, so a link already in the destination (to a folder or a file) is replaced, never
// written through.
#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "component/install_lock.h"
#include "component/package.h"
#include "component/unpack_stage.h"
#include "core/fdio.h"
#include "core/paths.h"

namespace plenko {
namespace {

using Unpacked = Result<void>;

struct ArchiveFree {
  void operator()(archive* a) const { archive_read_free(a); }
};

// Compressed bytes handed to the reader at a time. Small, because the reader takes a link
// entry's whole content in while reading its header, and it only comes back here for more input.
constexpr size_t kSourceBlock = 4096;

// The archive file as the reader sees it. While a header is read, `header` is the entry being
// filled in: a link entry longer than a path is refused at its first read.
struct Source {
  int fd = -1;
  std::vector<char> block = std::vector<char>(kSourceBlock);
  archive_entry* header = nullptr;
  bool linkRefused = false;
};

bool overlongLink(archive_entry* e) {
  return e && archive_entry_filetype(e) == AE_IFLNK && archive_entry_size_is_set(e) && archive_entry_size(e) > PATH_MAX;
}

la_ssize_t readSource(archive* a, void* data, const void** out) {
  auto* s = static_cast<Source*>(data);
  if (overlongLink(s->header)) {
    s->linkRefused = true;
    archive_set_error(a, EFBIG, "link entry longer than a path");
    return -1;
  }
  ssize_t n;
  do {
    n = ::read(s->fd, s->block.data(), s->block.size());
  } while (n < 0 && errno == EINTR);
  if (n < 0) archive_set_error(a, errno, "read: %s", std::strerror(errno));
  *out = s->block.data();
  return n;
}

la_int64_t seekSource(archive*, void* data, la_int64_t offset, int whence) {
  const off_t at = ::lseek(static_cast<Source*>(data)->fd, offset, whence);
  return at < 0 ? ARCHIVE_FATAL : at;
}

std::string archiveErr(archive* a, const char* what) {
  const char* s = archive_error_string(a);
  return s && *s ? std::string(s) : std::string(what);
}

std::unexpected<Error> failed(std::string msg) { return fail(Error{std::move(msg)}); }

std::unexpected<Error> overLimit(int64_t maxBytes) {
  return fail(withKind(errf("unpacked content over the limit of %d bytes", maxBytes), ErrorKind::TooLarge));
}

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

// Copies the current entry's content into the staged file of `elems`, counting every byte.
Unpacked copyEntry(archive* a, Stage& stage, const Elements& elems, std::vector<char>& buf, int64_t& written,
                   int64_t maxBytes) {
  auto out = stage.create(elems);
  if (!out) return fail(out.error());
  const std::string shown = stage.shownPath(elems);
  for (;;) {
    la_ssize_t n = archive_read_data(a, buf.data(), buf.size());
    if (n == 0) break;
    if (n < 0) return failed(archiveErr(a, "read error"));
    if (written + n > maxBytes) return overLimit(maxBytes);
    written += n;
    if (auto w = writeAll(out->get(), std::string_view(buf.data(), static_cast<size_t>(n)), shown); !w) return w;
  }
  // The commit syncs it with every other staged file before any is moved into place.
  if (out->close() != 0) return failed(pathError("close", shown));
  return {};
}

// Reads every entry into the staging folder.
Unpacked unpackAll(archive* a, Source& src, Stage& stage, const std::string& base, int64_t maxBytes) {
  std::unique_ptr<archive_entry, decltype(&archive_entry_free)> e(archive_entry_new(), archive_entry_free);
  if (!e) return failed("out of memory");
  std::vector<char> buf(1 << 18);
  int64_t declared = 0;  // what the entries say they hold, skipped ones included
  int64_t written = 0;
  for (;;) {
    archive_entry_clear(e.get());
    src.header = e.get();
    int rc = archive_read_next_header2(a, e.get());
    src.header = nullptr;
    // The reader refuses an overlong link while it still needs input for it; a link whose bytes
    // came in with an earlier entry's block is read whole, and is refused here by what it holds.
    const char* linkTarget = rc >= ARCHIVE_WARN ? archive_entry_symlink(e.get()) : nullptr;
    const int64_t linkLength = linkTarget ? static_cast<int64_t>(std::strlen(linkTarget)) : 0;
    if (src.linkRefused || linkLength > PATH_MAX) {
      const char* name = archive_entry_pathname(e.get());
      const int64_t bytes = src.linkRefused ? archive_entry_size(e.get()) : linkLength;
      return fail(withKind(errf("link entry %s: %d bytes, longer than a path can be", name ? name : "", bytes),
                           ErrorKind::TooLarge));
    }
    if (rc == ARCHIVE_EOF) return {};
    if (rc < ARCHIVE_WARN) return failed(archiveErr(a, "cannot read archive"));
    if (archive_entry_size_is_set(e.get())) {
      // Stop before an entry whose content would pass the limit is even decompressed.
      const int64_t size = archive_entry_size(e.get());
      if (size < 0 || size > maxBytes - declared) return overLimit(maxBytes);
      declared += size;
    }

    const char* raw = archive_entry_pathname_utf8(e.get());
    if (!raw) raw = archive_entry_pathname(e.get());
    std::string_view name = raw ? raw : "";
    if (name.starts_with('/')) name.remove_prefix(1);  // one leading "/" only
    std::string target = joinPath(base, name);
    if (!inside(target, base)) continue;
    const Elements elems = elementsBelow(target, base);
    if (!elems.empty() && elems.front() == kUnpackStagingName) continue;
    if (elems.size() == 1 && elems.front() == kInstallLockName) continue;  // bin/'s lock stays the one file

    Unpacked r;
    mode_t type = archive_entry_filetype(e.get());
    if (type == AE_IFDIR) {
      r = stage.folder(elems);
    } else if (type == AE_IFREG && !archive_entry_hardlink(e.get())) {
      auto wanted = stage.fileWanted(elems);
      if (!wanted) return fail(wanted.error());
      if (*wanted) r = copyEntry(a, stage, elems, buf, written, maxBytes);
    }
    // Links and special files are never created.
    if (!r) return r;
  }
}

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
  Source src;
  src.fd = arcFd.get();
  archive_read_set_callback_data(a.get(), &src);
  archive_read_set_read_callback(a.get(), readSource);
  archive_read_set_seek_callback(a.get(), seekSource);
  if (archive_read_open1(a.get()) != ARCHIVE_OK) return failed(archiveErr(a.get(), "cannot open archive"));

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

  removeUnpackStaging(base);
  auto stage = Stage::make(baseFd.get(), base, arcStat);
  if (!stage) return fail(stage.error());
  Unpacked r = unpackAll(a.get(), src, *stage, base, maxBytes);
  if (r) r = stage->commit();
  stage->discard();
  return r;
}

}  // namespace plenko

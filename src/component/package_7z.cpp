// Unpacking the component package. Only folders and file contents come out of an archive:
// no times, no attributes, no links, and nothing outside the destination folder.
#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "component/package.h"
#include "core/fdio.h"
#include "core/paths.h"

namespace plenko {
namespace {

struct ArchiveFree {
  void operator()(archive* a) const { archive_read_free(a); }
};

std::string archiveErr(archive* a, const char* what) {
  const char* s = archive_error_string(a);
  return s && *s ? std::string(s) : std::string(what);
}

// Whether target lies inside base (both cleaned): base itself or below it.
bool inside(const std::string& target, const std::string& base) {
  if (target == base) return true;
  std::string prefix = base.ends_with('/') ? base : base + "/";
  return target.starts_with(prefix);
}

// Writes one file entry's content to target. An existing link at target is replaced by the
// file rather than written through, so the content stays inside the destination.
Result<void> writeEntry(archive* a, const std::string& target, std::vector<char>& buf) {
  if (std::string err = makeDirs(dirName(target)); !err.empty()) return fail("%s", err);
  struct stat st{};
  if (::lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && ::unlink(target.c_str()) != 0) {
    return fail("%s", pathError("remove", target));
  }
  // Unpacked programs must be runnable here, so files get the execute bits the umask allows.
  int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0777);
  if (fd < 0) return fail("%s", pathError("open", target));
  for (;;) {
    la_ssize_t n = archive_read_data(a, buf.data(), buf.size());
    if (n == 0) break;
    if (n < 0) {
      std::string err = archiveErr(a, "read error");
      ::close(fd);
      return fail("%s", err);
    }
    if (!writeAll(fd, std::string_view(buf.data(), static_cast<size_t>(n)))) {
      std::string err = pathError("write", target);
      ::close(fd);
      return fail("%s", err);
    }
  }
  if (::close(fd) != 0) return fail("%s", pathError("close", target));
  return {};
}

}  // namespace

Result<void> extract7z(const std::string& archivePath, const std::string& destDir) {
  std::unique_ptr<archive, ArchiveFree> a(archive_read_new());
  if (!a) return fail("out of memory");
  archive_read_support_format_7zip(a.get());
  archive_read_add_passphrase(a.get(), "");
  if (archive_read_open_filename(a.get(), archivePath.c_str(), 1 << 16) != ARCHIVE_OK) {
    return fail("%s", archiveErr(a.get(), "cannot open archive"));
  }

  // A relative destination is made absolute, so that "." and its entries compare as paths.
  std::string base = cleanPath(destDir);
  if (!base.starts_with('/')) {
    std::error_code ec;
    auto abs = std::filesystem::absolute(base, ec);
    if (!ec) base = cleanPath(abs.string());
  }

  std::vector<char> buf(1 << 18);
  for (;;) {
    archive_entry* e = nullptr;
    int rc = archive_read_next_header(a.get(), &e);
    if (rc == ARCHIVE_EOF) break;
    if (rc < ARCHIVE_WARN) return fail("%s", archiveErr(a.get(), "cannot read archive"));

    const char* raw = archive_entry_pathname_utf8(e);
    if (!raw) raw = archive_entry_pathname(e);
    std::string_view name = raw ? raw : "";
    if (name.starts_with('/')) name.remove_prefix(1);  // one leading "/" only
    std::string target = joinPath(base, name);
    if (!inside(target, base)) continue;

    mode_t type = archive_entry_filetype(e);
    if (type == AE_IFDIR) {
      if (std::string err = makeDirs(target); !err.empty()) return fail("%s", err);
    } else if (type == AE_IFREG && !archive_entry_hardlink(e)) {
      if (auto r = writeEntry(a.get(), target, buf); !r) return r;
    }
    // Links and special files are never created.
  }
  return {};
}

}  // namespace plenko

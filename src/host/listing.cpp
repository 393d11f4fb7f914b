#include "host/listing.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "core/fdio.h"
#include "core/paths.h"
#include "core/runlog.h"
#include "core/utf8.h"
#include "core/util.h"
#include "engine/pdf.h"

namespace plenko {
namespace {

// ".pdf" in any letter case after the last dot of the name.
bool hasPDFExtension(std::string_view name) {
  size_t dot = name.rfind('.');
  return dot != std::string_view::npos && toLowerASCII(name.substr(dot)) == ".pdf";
}

// Whether the entry is a folder as the listing reports it; links are not followed.
bool entryIsFolder(const std::string& dir, const dirent& e) {
  if (e.d_type != DT_UNKNOWN) return e.d_type == DT_DIR;
  struct stat st;
  return lstat(joinPath(dir, e.d_name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

Result<std::vector<std::string>> listPDFs(const std::string& dir) {
  std::string d(trimSpace(dir));
  if (d.empty() || !isDir(d)) return fail("目录不存在: %s", dir);
  const ownedDir folder(opendir(d.c_str()));
  if (!folder) return fail("%s", pathError("open", d));
  std::vector<std::string> out;
  for (;;) {
    errno = 0;
    const dirent* e = readdir(folder.get());
    if (!e) {
      if (errno != 0) return fail("%s", pathError("read", d));
      break;
    }
    std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    if (!hasPDFExtension(name) || entryIsFolder(d, *e)) continue;
    std::string path = joinPath(d, name);
    // The page holds paths as text: a name that is not UTF-8 would come back altered.
    if (validUTF8(name) != name) {
      logf("列表跳过名称不是 UTF-8 的文件: %q", path);
      continue;
    }
    out.push_back(std::move(path));
  }
  std::ranges::sort(out);
  return out;
}

Result<int64_t> pdfPageCount(const std::string& path) { return countPdfPages(std::string(trimSpace(path))); }

}  // namespace plenko

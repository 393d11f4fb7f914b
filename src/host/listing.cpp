#include "host/listing.h"

#include <algorithm>

#include "core/dirlist.h"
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

}  // namespace

Result<std::vector<std::string>> listPDFs(const std::string& dir) {
  std::string d(trimSpace(dir));
  if (d.empty() || !isDir(d)) return fail("目录不存在: %s", dir);
  std::vector<std::string> out;
  auto listed = forEachEntry(d, [&](const dirEntry& e) {
    if (!hasPDFExtension(e.name) || isFolderEntry(d, e)) return;
    std::string path = joinPath(d, e.name);
    // The page holds paths as text: a name that is not UTF-8 would come back altered.
    if (validUTF8(e.name) != e.name) {
      logf("列表跳过名称不是 UTF-8 的文件: %q", path);
      return;
    }
    out.push_back(std::move(path));
  });
  if (!listed) return fail(listed.error());
  std::ranges::sort(out);
  return out;
}

Result<int64_t> pdfPageCount(const std::string& path) { return pdfPageCountInner(std::string(trimSpace(path))); }

}  // namespace plenko

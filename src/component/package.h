#pragma once
// One download attempt of the runtime component package, and unpacking a 7z archive.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/format.h"
#include "core/scrub.h"

namespace plenko {

// A failed attempt: a finished, address-masked message, and whether another attempt may help.
struct dlError {
  std::string msg;
  bool retryable = false;
};

template <class... A>
dlError fatalErr(std::string_view format, const A&... args) {
  return dlError{maskAddresses(strf(format, args...)), false};
}

template <class... A>
dlError transientErr(std::string_view format, const A&... args) {
  return dlError{maskAddresses(strf(format, args...)), true};
}

// Bytes written in this attempt, and the announced total (-1 when none was announced).
using DownloadProgress = std::function<void(int64_t downloaded, int64_t total)>;

// The package file inside the target folder.
inline constexpr std::string_view kPackageFileName = "_ffmpeg_download.7z";

// Fetches the package from `url` (used unchanged) into the target folder, checks it and
// unpacks it there; the package file is removed after a successful unpack.
std::optional<dlError> downloadAndExtract(const std::string& url, const std::string& targetDir,
                                          const DownloadProgress& progress);

// Unpacks every folder and file entry of a 7z archive below `destDir`. Entries that would
// land outside it and link entries are skipped; the first error ends the unpacking.
Result<void> extract7z(const std::string& archivePath, const std::string& destDir);

}  // namespace plenko

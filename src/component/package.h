#pragma once
// One download attempt of the runtime component package, and unpacking a 7z archive.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/format.h"
#include "core/http.h"
#include "core/scrub.h"

namespace plenko {

// A failed attempt: a finished, address-masked message; the kind Retryable when another
// attempt may help.
template <class... A>
Error fatalErr(std::string_view format, const A&... args) {
  return Error{maskAddresses(strf(format, args...))};
}

template <class... A>
Error transientErr(std::string_view format, const A&... args) {
  return withKind(fatalErr(format, args...), ErrorKind::Retryable);
}

// Bytes written in this attempt, and the announced total (-1 when none was announced).
using DownloadProgress = std::function<void(int64_t downloaded, int64_t total)>;

// The failure of a target folder that cannot be made, filled with the system's reason.
inline constexpr std::string_view kNoBinFolder = "组件错误：无法创建 bin 目录（%v）。";

// The package file inside the target folder.
inline constexpr std::string_view kPackageFileName = "_ffmpeg_download.7z";

// Largest package accepted, announced or received: no real build of the component comes near it.
inline constexpr int64_t kPackageMaxBytes = 1073741824;
// Largest total of file bytes one unpacking writes.
inline constexpr int64_t kUnpackMaxBytes = 1610612736;

// The limits of one download attempt; the program uses the defaults.
struct PackageLimits {
  int64_t maxBytes = kPackageMaxBytes;
  int64_t maxUnpacked = kUnpackMaxBytes;
  std::chrono::milliseconds connectTimeout = kHttpConnectTimeout;
  std::chrono::milliseconds idleTimeout = kHttpIdleTimeout;
};

// Fetches the package from `url` into the target folder, checks it and unpacks it there; the
// package file is removed after a successful unpack, and an earlier package file or staging
// folder at the start of the attempt. A package over a limit is refused and what was written of
// it removed; a peer that stalls before its answer's head is unreachable, one that stalls in the
// body ends the attempt as a broken connection.
Result<void> downloadAndExtract(const std::string& url, const std::string& targetDir, const DownloadProgress& progress,
                                const PackageLimits& limits = {});

// The folder inside the destination where an unpacking writes before anything is moved into place.
inline constexpr std::string_view kUnpackStagingName = "_ffmpeg_unpack";

// Unpacks every folder and file entry of a 7z archive below `destDir`. The entries are written
// into the staging folder first and moved into place only when the whole archive has unpacked,
// so that a failed unpacking leaves `destDir` as it was, and one that was killed leaves only the
// staging folder, which the next unpacking removes first. Entries that would land outside
// `destDir`, in the staging folder or on the download's lock file, link entries and an entry
// naming the archive itself are skipped; what is already below `destDir` (a link, a hard link, a
// FIFO) is replaced, never written through or followed. The first error ends the unpacking. The
// declared sizes of all entries, skipped or not, count toward the byte limit before an entry's
// content is read, and a link entry longer than a path can be is refused, as soon as the reader
// needs more of the archive for it, or else once it has been read: both fail with the kind
// TooLarge.
Result<void> extract7z(const std::string& archivePath, const std::string& destDir, int64_t maxBytes = kUnpackMaxBytes);

// Removes a staging folder that an earlier, killed unpacking left in `destDir`; the staging
// folder of an unpacking still running, in this process or another, stays.
void removeUnpackStaging(const std::string& destDir);

}  // namespace plenko

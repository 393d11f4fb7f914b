/*
 * Makes one download attempt, in this order: it makes the target folder and clears any earlier
 * package and staging folder, then streams the HTTP body straight into the package file, checking
 * size limits as the data arrives. After that it sorts the transfer's outcome into retryable or
 * fatal errors, checks the file's length and signature, unpacks it with extract7z, and deletes the
 * package. Each failure message goes through fatalErr, which masks addresses; transientErr marks
 * it Retryable so the caller's loop tries again.
 */
#include "component/package.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>

#include "core/fdio.h"
#include "core/http.h"
#include "core/paths.h"

namespace plenko {
namespace {

using namespace std::chrono_literals;

// Caps the whole transfer, on top of the connect and idle limits taken from PackageLimits.
constexpr auto kPackageTimeout = 30min;
constexpr std::array<unsigned char, 6> k7zSignature = {0x37, 0x7A, 0xBC, 0xAF, 0x27, 0x1C};
constexpr std::string_view kNotAPackage = "组件错误：下载地址返回的内容不是有效的组件包（7z）。";
constexpr std::string_view kBrokenOff = "组件错误：下载组件过程中连接中断。\n\n请检查网络后联系售后处理。";

// Checks the downloaded file's length and its 7z signature.
Result<void> checkPackage(const std::string& path, int64_t total) {
  // The length check runs only when the head announced a positive length; with total -1 a short
  // body is caught only by the signature read or by the transfer's own outcome. A file shorter
  // than announced is retryable.
  if (total > 0) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || st.st_size < total) return fail(transientErr("组件错误：组件包下载不完整。"));
  }
  ownedFd fd{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (!fd) return fail(fatalErr("组件错误：无法读取已下载的组件包（%v）。", pathError("open", path)));
  std::array<unsigned char, 6> head{};
  size_t got = 0;
  while (got < head.size()) {
    ssize_t n = ::read(fd.get(), head.data() + got, head.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  // A file holding fewer than six bytes is fatal, not retryable, since the transfer itself
  // reported success.
  if (got < head.size()) return fail(fatalErr("组件错误：下载到的组件包内容不完整。"));
  if (head != k7zSignature) return fail(fatalErr(kNotAPackage));
  return {};
}

}  // namespace

Result<void> downloadAndExtract(const std::string& url, const std::string& targetDir, const DownloadProgress& progress,
                                const PackageLimits& limits) {
  if (auto made = makeDirs(targetDir); !made) return fail(fatalErr(kNoBinFolder, made.error()));
  const std::string pkgPath = joinPath(targetDir, kPackageFileName);
  (void)::unlink(pkgPath.c_str());
  removeUnpackStaging(targetDir);
  ownedFd pkg;  // the package file while the body streams into it

  // The status check and the package file happen at the head; the body goes straight to disk.
  std::optional<Error> failure;
  int64_t total = -1;
  int64_t downloaded = 0;
  HttpRequest req;
  req.url = url;
  req.timeout = kPackageTimeout;
  req.connectTimeout = limits.connectTimeout;
  req.idleTimeout = limits.idleTimeout;
  bool oversized = false;  // over the size limit: no package of ours
  // Returning false stops the transfer. The package file is created only after the status and the
  // announced size pass, so a refused answer writes nothing to disk.
  req.onHead = [&](const HttpHead& head) {
    if (head.status < 200 || head.status > 299) {
      failure = fatalErr("组件错误：组件下载地址返回异常（HTTP %d）。", head.status);
      return false;
    }
    total = head.contentLength;
    // An unannounced length (-1) passes here and is left to onBody's running count. For example,
    // with maxBytes 1073741824, an announced 1073741825 is refused before any body byte arrives.
    if (total > limits.maxBytes) {
      oversized = true;
      failure = fatalErr(kNotAPackage);
      return false;
    }
    pkg.reset(::open(pkgPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!pkg) {
      failure = fatalErr("组件错误：无法写入临时文件（%v）。", pathError("open", pkgPath));
      return false;
    }
    return true;
  };
  req.onBody = [&](std::string_view chunk) {
    // Checked before writing, so the file never grows past the limit. For example, with 1073741000
    // bytes already written, a 1000-byte chunk gives 1073742000, which is over the limit, and the
    // chunk is dropped.
    if (downloaded + static_cast<int64_t>(chunk.size()) > limits.maxBytes) {
      oversized = true;
      failure = fatalErr(kNotAPackage);
      return false;
    }
    if (auto w = writeAll(pkg.get(), chunk, pkgPath); !w) {
      failure = fatalErr("组件错误：写入组件包失败（%v）。", w.error());
      return false;
    }
    downloaded += static_cast<int64_t>(chunk.size());
    if (progress) progress(downloaded, total);
    return true;
  };

  HttpResult res = httpGet(req);
  pkg.close();
  // Checked before the outcome switch, so the partial file goes however httpGet ended.
  if (oversized) {
    (void)::unlink(pkgPath.c_str());
    return fail(*failure);
  }
  // A peer that goes silent before its answer's head is unreachable (NoAnswer); one that stalls
  // while the body is read broke the connection (BodyError).
  switch (res.outcome) {
    case HttpOutcome::BadRequest: return fail(fatalErr("组件错误：组件下载地址无法访问。"));
    case HttpOutcome::NoAnswer: return fail(transientErr("组件错误：组件下载地址无法访问。"));
    // If a callback stopped the body (a write failure), its own message wins. Otherwise the
    // connection broke, which is retryable.
    case HttpOutcome::BodyError:
      if (failure) return fail(*failure);
      return fail(transientErr(kBrokenOff));
    case HttpOutcome::Done: break;
  }
  // A callback's refusal is reported even when httpGet says Done.
  if (failure) return fail(*failure);

  if (auto checked = checkPackage(pkgPath, total); !checked) return checked;
  if (auto r = extract7z(pkgPath, targetDir, limits.maxUnpacked); !r) {
    // Only an over-limit unpack deletes the package here; other unpack failures leave it until the
    // next attempt's start removes it.
    if (r.error().kind == ErrorKind::TooLarge) (void)::unlink(pkgPath.c_str());
    return fail(fatalErr("组件错误：组件包解压失败（%v）。", r.error().msg));
  }
  (void)::unlink(pkgPath.c_str());
  return {};
}

}  // namespace plenko

#include "update/download.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <optional>

#include "core/fdio.h"
#include "core/fileio.h"
#include "core/http.h"
#include "core/paths.h"
#include "core/scrub.h"
#include "core/util.h"
#include "plenko/config.h"
#include "update/filename.h"
#include "update/fold.h"
#include "update/index.h"

namespace plenko {
namespace {

constexpr std::string_view kElfMagic = "\177ELF";

// A version as part of a file name: separators and NUL would take it out of the folder.
std::string versionForName(std::string_view version, std::string_view empty) {
  if (version.empty()) return std::string(empty);
  std::string v(version);
  for (char& c : v) {
    if (c == '/' || c == '\\' || c == ':' || c == '\0') c = '_';
  }
  return v;
}

std::string chooseName(const latest& l, const std::string& url, const std::string& version) {
  std::string name;
  if (std::string_view proposed = trimSpace(l.fileName); !proposed.empty()) {
    name = sanitizeName(proposed);
  } else {
    name = fileNameOf(url);
  }
  if (name.empty() || name == "." || name == "..") {
    name = "plenko_" + versionForName(version, "new") + std::string(config::kProgramExt);
  }
  if (name.find('.') == std::string::npos) name += config::kProgramExt;
  return name;
}

// base + "_" + version + "." + extension, for a name that is the running program's own.
std::string derivedName(const std::string& name, const std::string& version) {
  std::string_view ext = dottedExt(name);
  std::string base = name.substr(0, name.size() - ext.size());
  std::string e = ext.empty() ? std::string() : std::string(ext.substr(1));
  if (e.empty()) e = std::string(config::kProgramExt.substr(1));
  return base + "_" + versionForName(version, "new") + "." + e;
}

}  // namespace

updateEnv currentUpdateEnv() {
  updateEnv env;
  env.server = std::string(config::kUpdateServer);
  env.dir = exeDir();
  env.self = ownProgramFile();  // from an AppImage, the AppImage: not the program in its mount
  return env;
}

Result<std::string> runUpdateInner(const updateProgress& progress) {
  return runUpdateInner(currentUpdateEnv(), progress);
}

Result<std::string> runUpdateInner(const updateEnv& env, const updateProgress& progress) {
  auto l = fetchLatest(env.server);
  if (!l) return fail(l.error());
  const std::string url(trimSpace(l->downloadURL));
  if (!looksLikeURL(url)) return fail("升级包地址无效，请联系售后");
  const std::string version(trimSpace(l->version));

  const std::string name = chooseName(*l, url, version);
  std::string target = joinPath(env.dir, name);
  if (!env.self.empty() && samePath(env.self, target)) target = joinPath(env.dir, derivedName(name, version));
  // The part file: from its creation on it is removed by any failure, when its owner goes.
  const std::string partPath = joinPath(env.dir, name + ".part");
  std::optional<besideFile> part;

  enum class Stop { None, TooBig, CannotCreate, CannotWrite } stop = Stop::None;
  std::string sysErr;
  int64_t announced = -1, total = 0;
  std::string head;  // the first bytes, for the signature test

  HttpRequest req;
  req.url = url;
  req.timeout = std::chrono::minutes(30);
  req.connectTimeout = env.connectTimeout;
  req.idleTimeout = env.idleTimeout;
  req.onHead = [&](const HttpHead& h) {
    if (h.status < 200 || h.status > 299) return false;
    announced = h.contentLength;
    if (announced > env.maxBytes) {
      stop = Stop::TooBig;
      return false;
    }
    part.reset();  // a part file of an earlier answer goes before the path is created again
    auto created = besideFile::create(partPath, target, O_RDWR | O_TRUNC, 0666);
    if (!created) {
      stop = Stop::CannotCreate;
      sysErr = std::move(created.error().msg);
      return false;
    }
    part = std::move(*created);
    return true;
  };
  req.onBody = [&](std::string_view chunk) {
    total += static_cast<int64_t>(chunk.size());
    if (total > env.maxBytes) {
      stop = Stop::TooBig;
      return false;
    }
    if (auto w = writeAll(part->fd(), chunk, partPath); !w) {
      stop = Stop::CannotWrite;
      sysErr = std::move(w.error().msg);
      return false;
    }
    if (head.size() < kElfMagic.size()) head.append(chunk.substr(0, kElfMagic.size() - head.size()));
    if (progress) progress(total, announced);
    return true;
  };

  HttpResult r = httpGet(req);
  if (r.outcome == HttpOutcome::BadRequest) return fail("下载失败");
  if (r.outcome == HttpOutcome::NoAnswer) return fail("下载失败：error sending request");
  if (r.head.status < 200 || r.head.status > 299) return fail(statusError("下载失败：HTTP %d", r.head.status));

  const bool created = part.has_value();
  auto failWith = [&](Error e) -> Result<std::string> {
    part.reset();
    return fail(std::move(e));
  };
  switch (stop) {
    case Stop::TooBig: return failWith(errf("下载内容异常地大，已中止"));
    case Stop::CannotCreate: return fail("无法写入更新包（%v）", sysErr);
    case Stop::CannotWrite: return failWith(errf("写入更新包失败：%v", sysErr));
    case Stop::None: break;
  }
  // A body that broke off, or ended before its announced length, did not arrive whole.
  if (r.outcome == HttpOutcome::BodyError || !created || (announced >= 0 && total < announced)) {
    return failWith(errf("下载内容读取失败"));
  }
  if (total < env.minBytes) {
    return failWith(errf("下载内容只有 %d 字节（不足 1MB），看起来不是完整的程序文件", total));
  }
  if (equalFold(dottedExt(target), config::kProgramExt) && !head.starts_with(kElfMagic)) {
    return failWith(errf("下载内容不是可执行文件，已中止"));
  }
  // The saved file must be startable.
  if (::chmod(partPath.c_str(), 0755) != 0) {
    return failWith(errf("保存更新包失败：%v", pathError("chmod", partPath)));
  }
  // A crash must never leave a cut program file under the final name.
  if (auto saved = part->commit(env.syncFile); !saved) {
    // The error names the part file, and for a failed rename the target too.
    if (saved.error().kind == ErrorKind::RenameFailed) return failWith(errf("保存更新包失败：%v", saved.error()));
    return failWith(errf("写入更新包失败：%v", saved.error()));
  }
  return target;
}

}  // namespace plenko

/*
 * Checks links before the desktop opens them, and opens files and folders. A link must be http or
 * https, its host must be in the allow list, and every character must be in the admitted set.
 * Paths are trimmed, and an empty one opens nothing and succeeds.
 */
#include "host/openers.h"

#include <algorithm>

#include "core/paths.h"
#include "core/util.h"
#include "platform/desktop.h"
#include "plenko/config.h"

namespace plenko {
namespace {

bool hasWebScheme(std::string_view s) { return s.starts_with("http://") || s.starts_with("https://"); }

// Letters, digits and the characters RFC 3986 admits in a URI, with "%" for its escapes.
bool allowedURLChar(unsigned char c) {
  static constexpr std::string_view extra = "-._~:/?#[]@!$&'()*+,;=%";
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         extra.find(char(c)) != std::string_view::npos;
}

std::string hostOf(std::string_view u) {
  std::string_view rest = u.substr(u.find("://") + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  // Everything up to the last "@" is user information, not host.
  if (size_t at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
  rest = rest.substr(0, rest.find(':'));
  return toLowerASCII(rest);
}

}  // namespace

Result<std::string> checkExternalURL(const std::string& url, std::span<const std::string_view> allowedHosts) {
  std::string u(trimSpace(url));
  if (u.empty()) return fail("该链接未内置（要在程序里配置后重新编译）");
  if (!hasWebScheme(u)) return fail("只允许打开 http/https 链接");
  // The host is matched exactly against the allow list, after lower-casing, so a subdomain of an
  // allowed host is refused.
  if (std::ranges::find(allowedHosts, hostOf(u)) == allowedHosts.end()) return fail("该链接不允许打开");
  if (!std::ranges::all_of(u, [](char c) { return allowedURLChar(static_cast<unsigned char>(c)); }))
    return fail("链接包含不支持的字符");
  return u;
}

Result<std::string> checkExternalURL(const std::string& url) { return checkExternalURL(url, config::kHostAllowList); }

Result<void> openExternal(const std::string& url) {
  auto checked = checkExternalURL(url);
  if (!checked) return fail(checked.error());
  return openWithDesktop(*checked);
}

Result<void> revealPath(const std::string& path) {
  std::string p(trimSpace(path));
  if (p.empty()) return {};
  // A file opens the folder that holds it; a folder, or a path that cannot be looked up, itself.
  return openWithDesktop(isFile(p) ? dirName(p) : p);
}

Result<void> openPath(const std::string& path) {
  std::string p(trimSpace(path));
  if (p.empty()) return {};
  // A web address given as a path goes through the same link checks as openExternal.
  if (hasWebScheme(p)) return openExternal(p);
  return openWithDesktop(p);
}

}  // namespace plenko

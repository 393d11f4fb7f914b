#pragma once
// Showing results and opening paths or web addresses on the desktop.
#include <span>
#include <string>
#include <string_view>

#include "core/error.h"

namespace plenko {

// Opens the folder of a file, or a folder itself; a blank path does nothing.
Result<void> revealPath(const std::string& path);
// Opens a folder or file with the desktop, or a lower-case http/https address in the browser;
// a blank path does nothing.
Result<void> openPath(const std::string& path);
// Opens a checked web address in the browser.
Result<void> openExternal(const std::string& url);

// The trimmed address when the browser may open it: http or https, a host of the allow-list
// and only the characters a URI admits.
Result<std::string> checkExternalURL(const std::string& url);
Result<std::string> checkExternalURL(const std::string& url, std::span<const std::string_view> allowedHosts);

}  // namespace plenko

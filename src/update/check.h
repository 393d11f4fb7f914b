#pragma once
// The update check and the change log, the version order and the plain failure messages.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/jsonx.h"

namespace plenko {

// Answer of "check_update".
struct updateStatus {
  std::string Current;
  std::string Latest;
  bool HasUpdate = false;
  std::string Date;
  std::vector<std::string> Notes;
  std::string Error;
};

Json toJson(const updateStatus& s);

// Against the update server `server` ("host:port") with `current` as the running version.
updateStatus checkUpdate(std::string_view server, const std::string& current);
Json fetchChangelog(std::string_view server, const std::string& current);

// Every run of ASCII digits as one number; everything else only separates them.
std::vector<int64_t> verParts(std::string_view v);
// 1 when a is newer than b, -1 when older, 0 when they rank equal.
int compareVersion(std::string_view a, std::string_view b);
// Whether a failure text is technical (network or version-index detail), so that a plain
// message takes its place.
bool looksTechnicalStatus(std::string_view text);
// The message shown for a failure of the update check or download: an answer 404 or 403 means
// there is no such package; another technical failure text becomes a plain message; any other
// text stays as it is.
std::string userError(const Error& e);

}  // namespace plenko

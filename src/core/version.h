#pragma once
// The version the user sees: the build version with one trailing ".0" removed.
#include <string>
#include <string_view>

namespace plenko {

// "1.6.0" gives "1.6"; only one ".0" goes, and any other text stays as it is.
std::string shortVersion(std::string_view v);
// shortVersion of the build version.
const std::string& currentVersion();

}  // namespace plenko

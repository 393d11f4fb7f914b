#pragma once
// One whole generation job, and the job folders in the temp root.
#include <string>
#include <string_view>

namespace plenko {

// Whether a name is that of a job folder: lower-case letters a-z, an underscore, digits.
bool isJobFolderName(std::string_view name);

// Deletes every job folder directly in the temp root (files stay), and writes the count to the
// run log when any went. A root that cannot be listed is left alone.
void cleanupTemp();
void cleanupTempIn(const std::string& root);

// "<temp root>/<prefix>_<Unix microseconds>", created with its parents; a failure is ignored
// (the steps that write into it report their own).
std::string createTempSubdir(std::string_view prefix);
std::string createTempSubdirIn(const std::string& root, std::string_view prefix);

}  // namespace plenko

#pragma once
// A folder of a test's own shown in the place of one of the program's, for one child process:
// the program keeps its settings and its log beside itself, where other tests run at the same
// time, so a test that puts something odd there does so only in a mount view of its own.
#include <string>

namespace plenko::testing {

// For use inside a child: the child gets a mount view of its own in which the folder `onto`
// (which must exist) shows what `folder` holds; other processes still see `onto` as it is.
// Empty when done, else why it could not be done.
std::string showInOwnView(const std::string& folder, const std::string& onto);

}  // namespace plenko::testing

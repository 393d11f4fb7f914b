#pragma once
// Real 7z archives for the tests, made with 7zz, and the component's program files.
#include <string>
#include <vector>

namespace plenko::testing {

struct ArchiveEntry {
  enum class Kind { File, Folder, Link };
  // The name as stored: relative ("a/b.txt"), climbing ("../x.txt", at most two levels)
  // or absolute (a path inside the staging folder, stored with its leading "/").
  std::string name;
  std::string content;  // a file's bytes, or a link's target
  Kind kind = Kind::File;
};

// Builds `archive` from the entries, staging them below `stageDir` (which must exist); `options`
// go to 7zz as they are.
void make7z(const std::string& archive, const std::string& stageDir, const std::vector<ArchiveEntry>& entries,
            const std::vector<std::string>& options = {});

// Builds `archive` from the entries, then marks the last file a symbolic link whose target is
// that file's content: a link of any length, as no file system could hold one.
void make7zWithLink(const std::string& archive, const std::string& stageDir, const std::vector<ArchiveEntry>& entries);

// The two program files as the component package holds them.
std::vector<ArchiveEntry> programEntries(const std::string& folder);

// The two program files put into `dir` (made with its parents); plain files are enough for the search.
void putPrograms(const std::string& dir);

}  // namespace plenko::testing

#include "support/sevenzip.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "core/paths.h"
#include "plenko/config.h"
#include "support/tempdir.h"

namespace plenko::testing {
namespace fs = std::filesystem;

namespace {

// Runs 7zz in `cwd`, its output discarded; answers the exit status.
int run7zz(const std::string& cwd, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  std::string prog = "7zz";
  argv.push_back(prog.data());
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(cwd.c_str()) != 0) ::_exit(126);
    if (std::FILE* f = std::freopen("/dev/null", "w", stdout); !f) ::_exit(126);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

void make7z(const std::string& archive, const std::string& stageDir, const std::vector<ArchiveEntry>& entries) {
  // Names are stored as given relative to root, which lies two levels down so that ".." names
  // still point into the staging folder.
  const std::string root = joinPath(stageDir, "s", "t");
  fs::create_directories(root);
  std::vector<std::string> args = {"a", "-t7z", "-spf", "-snl", "-y", archive};
  for (const auto& e : entries) {
    const std::string at = e.name.starts_with('/') ? e.name : joinPath(root, e.name);
    fs::create_directories(fs::path(at).parent_path());
    switch (e.kind) {
      case ArchiveEntry::Kind::Folder:
        fs::create_directories(at);
        break;
      case ArchiveEntry::Kind::File:
        writeFile(at, e.content);
        break;
      case ArchiveEntry::Kind::Link:
        fs::create_symlink(e.content, at);
        break;
    }
    args.push_back(e.name);
  }
  ASSERT_EQ(run7zz(root, args), 0) << "7zz could not build " << archive;
}

std::vector<ArchiveEntry> programEntries(const std::string& folder) {
  const std::string suffix(config::kExeSuffix);
  return {{joinPath(folder, "ffmpeg" + suffix), "#!/bin/sh\necho ffmpeg\n"},
          {joinPath(folder, "ffprobe" + suffix), "#!/bin/sh\necho ffprobe\n"}};
}

void putPrograms(const std::string& dir) {
  fs::create_directories(dir);
  for (const char* p : {"ffmpeg", "ffprobe"}) writeFile(joinPath(dir, p + std::string(config::kExeSuffix)), "x");
}

}  // namespace plenko::testing

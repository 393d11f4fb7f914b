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

void make7z(const std::string& archive, const std::string& stageDir, const std::vector<ArchiveEntry>& entries,
            const std::vector<std::string>& options) {
  // Names are stored as given relative to root, which lies two levels down so that ".." names
  // still point into the staging folder.
  const std::string root = joinPath(stageDir, "s", "t");
  fs::create_directories(root);
  std::vector<std::string> args = {"a", "-t7z", "-spf", "-snl", "-y"};
  args.insert(args.end(), options.begin(), options.end());
  args.push_back(archive);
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

namespace {

uint32_t crc32(std::string_view bytes) {
  uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : bytes) {
    c ^= b;
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  return ~c;
}

void putLE32(std::string& s, size_t at, uint32_t v) {
  for (int k = 0; k < 4; ++k) s[at + k] = static_cast<char>(v >> (8 * k));
}

uint64_t getLE64(const std::string& s, size_t at) {
  uint64_t v = 0;
  for (int k = 7; k >= 0; --k) v = (v << 8) | static_cast<unsigned char>(s[at + k]);
  return v;
}

}  // namespace

void make7zWithLink(const std::string& archive, const std::string& stageDir, const std::vector<ArchiveEntry>& entries) {
  // A plain header, so that the attributes can be found and changed.
  make7z(archive, stageDir, entries, {"-mhc=off"});
  std::string a = slurp(archive);
  ASSERT_GT(a.size(), 32u);
  const size_t head = 32 + getLE64(a, 12);
  const size_t headSize = getLE64(a, 20);
  ASSERT_EQ(head + headSize, a.size());
  // The names are UTF-16 in the header; the attributes of a plain file read "archive, unix
  // mode follows" and then a regular file's mode: 20 80 xx 81.
  // The attributes come in the entries' order: the last file's are the last found.
  size_t at = std::string::npos;
  for (size_t i = head; i + 4 <= a.size(); ++i) {
    if (a[i] == 0x20 && static_cast<unsigned char>(a[i + 1]) == 0x80 && static_cast<unsigned char>(a[i + 3]) == 0x81) {
      at = i;
    }
  }
  ASSERT_NE(at, std::string::npos) << "no file attributes in " << archive;
  a[at + 2] = static_cast<char>(0xFF);  // mode 0120777: a symbolic link
  a[at + 3] = static_cast<char>(0xA1);
  putLE32(a, 28, crc32(std::string_view(a).substr(head, headSize)));
  putLE32(a, 8, crc32(std::string_view(a).substr(12, 20)));
  writeFile(archive, a);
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

// The component package's unpacking on any bytes. The target folder holds the package itself, a
// link to an outside folder and a link to an outside file, as a folder a user points at may; after
// the unpack nothing outside the target has changed and no new link or special file exists.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "component/package.h"
#include "fuzz_support.h"

using namespace plenko;
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kSentinel = "outside";

std::string readAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

void checkOutsideUntouched(const std::string& box) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(box)) names.insert(e.path().filename().string());
  FUZZ_CHECK((names == std::set<std::string>{"dest", "outside"}));
  names.clear();
  for (const auto& e : fs::directory_iterator(box + "/outside")) names.insert(e.path().filename().string());
  FUZZ_CHECK((names == std::set<std::string>{"sentinel"}));
  FUZZ_CHECK(readAll(box + "/outside/sentinel") == kSentinel);
}

// Every entry below dest is a folder or a plain file, apart from the two links put there before.
void checkNoLinks(const std::string& dest) {
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dest, fs::directory_options::none, ec);
       it != fs::recursive_directory_iterator(); it.increment(ec)) {
    FUZZ_CHECK(!ec);
    const std::string p = it->path().string();
    struct stat st{};
    FUZZ_CHECK(::lstat(p.c_str(), &st) == 0);
    if (S_ISLNK(st.st_mode)) {
      FUZZ_CHECK(p == dest + "/dirlink" || p == dest + "/filelink");
      continue;
    }
    FUZZ_CHECK(S_ISDIR(st.st_mode) || S_ISREG(st.st_mode));
    FUZZ_CHECK(st.st_nlink == 1 || S_ISDIR(st.st_mode));
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A small archive may announce gigabytes; keep one file's size within reach of the disk.
  ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit lim{};
  lim.rlim_cur = lim.rlim_max = 64u << 20;
  ::setrlimit(RLIMIT_FSIZE, &lim);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string box = fuzz::scratchDir() + "/box";
  const std::string dest = box + "/dest";
  fuzz::removeTree(box);
  fs::create_directories(dest);
  fs::create_directories(box + "/outside");
  fuzz::putFile(box + "/outside/sentinel", kSentinel);
  fs::create_directory_symlink("../outside", dest + "/dirlink");
  fs::create_symlink("../outside/sentinel", dest + "/filelink");

  const std::string archive = dest + "/" + std::string(kPackageFileName);
  fuzz::putFile(archive, fuzz::asText(data, size));
  auto r = extract7z(archive, dest);
  if (!r) FUZZ_CHECK(!r.error().msg.empty());

  checkOutsideUntouched(box);
  checkNoLinks(dest);
  return 0;
}

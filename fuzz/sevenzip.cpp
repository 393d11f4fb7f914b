// The component package's unpacking on any bytes. The target folder holds the package itself, a
// link to an outside folder and a link to an outside file, as a folder a user points at may; after
// the unpack nothing outside the target has changed, no new link or special file exists, and the
// files written stay within the byte limit (none are left when the limit refused the archive), and
// an unpack that failed for any reason left the target exactly as it was.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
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

constexpr int64_t kLimit = 4 << 20;  // small, so that the fuzzer reaches it

// Calls `each` with the path and the lstat of every entry below dest.
template <class Each>
void walk(const std::string& dest, Each each) {
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dest, fs::directory_options::none, ec);
       it != fs::recursive_directory_iterator(); it.increment(ec)) {
    FUZZ_CHECK(!ec);
    const std::string p = it->path().string();
    struct stat st{};
    FUZZ_CHECK(::lstat(p.c_str(), &st) == 0);
    each(p, st);
  }
}

// Every entry below dest is a folder or a plain file, apart from the two links put there before.
// Answers the bytes of the plain files other than the package.
int64_t checkNoLinks(const std::string& dest, const std::string& package) {
  int64_t total = 0;
  walk(dest, [&](const std::string& p, const struct stat& st) {
    if (S_ISLNK(st.st_mode)) {
      FUZZ_CHECK(p == dest + "/dirlink" || p == dest + "/filelink");
      return;
    }
    FUZZ_CHECK(S_ISDIR(st.st_mode) || S_ISREG(st.st_mode));
    FUZZ_CHECK(st.st_nlink == 1 || S_ISDIR(st.st_mode));
    if (S_ISREG(st.st_mode) && p != package) total += st.st_size;
  });
  return total;
}

// Everything below dest, one line per entry: its kind and its content or link target.
std::map<std::string, std::string> treeOf(const std::string& dest) {
  std::map<std::string, std::string> out;
  walk(dest, [&](const std::string& p, const struct stat& st) {
    if (S_ISLNK(st.st_mode)) {
      out[p] = "link " + fs::read_symlink(p).string();
    } else if (S_ISREG(st.st_mode)) {
      out[p] = "file " + readAll(p);
    } else {
      out[p] = S_ISDIR(st.st_mode) ? "folder" : "other";
    }
  });
  return out;
}

}  // namespace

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
  const auto before = treeOf(dest);
  auto r = extract7z(archive, dest, kLimit);
  if (!r) FUZZ_CHECK(!r.error().msg.empty());
  // A failed unpack leaves the target as it was; none leaves its staging folder behind.
  if (!r) FUZZ_CHECK(treeOf(dest) == before);
  FUZZ_CHECK(!fs::exists(fs::symlink_status(dest + "/" + std::string(kUnpackStagingName))));

  checkOutsideUntouched(box);
  const int64_t written = checkNoLinks(dest, archive);
  FUZZ_CHECK(written <= kLimit);
  if (!r && r.error().kind == ErrorKind::TooLarge) FUZZ_CHECK(written == 0);
  return 0;
}

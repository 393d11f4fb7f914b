// Unpacking a package of many one-byte entries, beside bsdtar unpacking the same archive in the
// same run: what our unpack costs per entry over a plain extraction. "ratio" = our unpack ÷
// bsdtar's; it should stay well under 4. Each unpack goes into a fresh folder of the same file
// system, and the removal of the last one is not timed.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "component/package.h"
#include "core/paths.h"
#include "core/process.h"
#include "support/tempdir.h"

namespace plenko {
namespace {

namespace fs = std::filesystem;
using clock_ = std::chrono::steady_clock;

// `entries` files of one byte, spread over `folders` folders (0: all at the top), packed by 7zz.
std::string makePackage(const testing::TempDir& work, int entries, int folders) {
  const std::string tree = work / "tree";
  char name[64];
  for (int i = 0; i < entries; ++i) {
    if (folders > 0) {
      std::snprintf(name, sizeof name, "d%03d/f%06d", i % folders, i);
    } else {
      std::snprintf(name, sizeof name, "f%06d", i);
    }
    const fs::path p = fs::path(tree) / name;
    fs::create_directories(p.parent_path());
    testing::writeFile(p.string(), std::string(1, static_cast<char>('a' + i % 26)));
  }
  const std::string archive = work / "pkg.7z";
  auto zz = spawnProcess({"7zz", {"a", "-t7z", archive, tree + "/*"}, Stdio::null(), Stdio::null(), Stdio::null()});
  if (!zz || zz->wait() != 0) return "";
  fs::remove_all(tree);
  return archive;
}

double bsdtar(const std::string& archive, const std::string& dest) {
  fs::create_directories(dest);
  const auto t0 = clock_::now();
  auto child = spawnProcess({"bsdtar", {"-xf", archive, "-C", dest}, Stdio::null(), Stdio::null(), Stdio::null()});
  if (!child || child->wait() != 0) return -1;
  return std::chrono::duration<double>(clock_::now() - t0).count();
}

void manyTinyEntries(benchmark::State& state) {
  const int entries = static_cast<int>(state.range(0));
  const int folders = static_cast<int>(state.range(1));
  testing::TempDir work;
  const std::string archive = makePackage(work, entries, folders);
  if (archive.empty()) return state.SkipWithError("7zz could not build the package");

  double ours = 0;
  double theirs = 0;
  int round = 0;
  for (auto _ : state) {
    const std::string dest = work / ("ours" + std::to_string(round));
    const auto t0 = clock_::now();
    auto r = extract7z(archive, dest);
    const double t = std::chrono::duration<double>(clock_::now() - t0).count();
    if (!r) return state.SkipWithError(r.error().msg.c_str());
    const double b = bsdtar(archive, work / ("bsdtar" + std::to_string(round)));
    if (b < 0) return state.SkipWithError("bsdtar failed");
    state.SetIterationTime(t);
    ours += t;
    theirs += b;
    fs::remove_all(dest);
    fs::remove_all(work / ("bsdtar" + std::to_string(round)));
    ++round;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["bsdtar_s"] = theirs / n;
  state.counters["ours_s"] = ours / n;
  state.counters["ratio"] = ours / theirs;
  state.counters["package_bytes"] = static_cast<double>(fs::file_size(archive));
}

BENCHMARK(manyTinyEntries)
    ->ArgNames({"entries", "folders"})
    ->Args({100000, 0})
    ->Args({100000, 100})
    ->UseManualTime()
    ->Unit(benchmark::kSecond)
    ->Iterations(3);

}  // namespace
}  // namespace plenko

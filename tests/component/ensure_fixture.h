#pragma once
// The fixtures of the component tests: a per-user store of the test's own, and ensureFFmpeg run
// end to end against a program folder, a working folder and a package server.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "component/ffmpeg.h"
#include "core/paths.h"
#include "plenko/config.h"
#include "support/env.h"
#include "support/sevenzip.h"
#include "support/tempdir.h"

namespace plenko::testing {

inline const std::string kFfmpeg = "ffmpeg" + std::string(config::kExeSuffix);
inline const std::string kFfprobe = "ffprobe" + std::string(config::kExeSuffix);

// Every test gets its own per-user store and no proxy.
class ComponentTest : public ::testing::Test {
 protected:
  TempDir tmp;
  ScopedEnv store{"XDG_CONFIG_HOME", tmp / "config"};
  NoProxy noProxy;
};

// ensureFFmpeg end to end: program folder, working folder, store, package server.
class Ensure : public ComponentTest {
 protected:
  void SetUp() override {
    ComponentTest::SetUp();
    setup.programDir = tmp / "app";
    setup.workingDir = tmp / "cwd";
    setup.retryPause = std::chrono::milliseconds(1);
    std::filesystem::create_directories(setup.programDir);
  }
  Result<FfmpegInfo> run() {
    lines.clear();
    progress.clear();
    return ensureFFmpegWith(
        setup, [this](const std::string& l) { lines.push_back(l); },
        [this](int64_t d, int64_t t) { progress.push_back({d, t}); });
  }
  std::string makePackage(const std::vector<ArchiveEntry>& entries) {
    std::string archive = tmp / "made.7z";
    std::filesystem::remove(archive);
    std::filesystem::remove_all(tmp / "stage");
    std::filesystem::create_directories(tmp / "stage");
    make7z(archive, tmp / "stage", entries);
    return slurp(archive);
  }
  std::string bin() const { return joinPath(setup.programDir, "bin"); }

  ComponentSetup setup;
  std::vector<std::string> lines;
  std::vector<std::pair<int64_t, int64_t>> progress;
};

}  // namespace plenko::testing

// Under a file-size limit (RLIMIT_FSIZE) a write past it fails with EFBIG: the component's step
// reports it in its own words and the program lives on, as it would on a full disk.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <random>

#include "core/format.h"
#include "host/app_component.h"
#include "platform/error_dialog.h"
#include "support/child.h"
#include "support/env.h"
#include "support/package_server.h"
#include "support/sevenzip.h"
#include "support/tempdir.h"

namespace plenko {
namespace {

using testing::TempDir;

std::string noise(size_t n) {
  std::mt19937 gen(7);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen());
  return s;
}

// The component's outcome ("ready" or its error) in a fresh process whose files may not grow past
// `limit` bytes; nullopt when the process did not live to tell.
std::optional<std::string> outcomeUnderFileLimit(const ComponentSetup& setup, rlim_t limit) {
  return testing::runInChild([&] {
    ::signal(SIGXFSZ, SIG_DFL);  // as a new process starts
    const rlimit core{0, 0};
    ::setrlimit(RLIMIT_CORE, &core);
    const rlimit size{limit, limit};
    ::setrlimit(RLIMIT_FSIZE, &size);
    setErrorDialogPresenter([](const std::string&, const std::string&) {});
    App app;
    runComponentWorker(app, setup, [](int) {});
    const Json status = app.componentStatus();
    return status["ready"] == true ? std::string("ready") : status["error"].get<std::string>();
  });
}

TEST(FileSizeLimit, AComponentWritePastTheLimitFailsWithTheComponentsMessage) {
  struct Case {
    const char* what;
    std::string bigEntry;  // beside the two programs
    rlim_t limit;
    const char* error;       // the message, around the file that hit the limit
    const char* failedFile;  // below bin/
  };
  const Case cases[] = {
      {"the package itself is larger than the limit", noise(512 << 10), 128 << 10,
       "组件错误：写入组件包失败（write %s: File too large）。", "_ffmpeg_download.7z"},
      {"an unpacked file is larger than the limit", std::string(4 << 20, '\0'), 1 << 20,
       "组件错误：组件包解压失败（write %s: File too large）。", "ffmpeg/big.dat"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir tmp;
    testing::ScopedEnv store{"XDG_CONFIG_HOME", tmp / "config"};
    testing::NoProxy noProxy;
    auto entries = testing::programEntries("ffmpeg");
    entries.push_back({"ffmpeg/big.dat", c.bigEntry});
    testing::make7z(tmp / "pkg.7z", tmp / "stage", entries);
    testing::PackageServer srv;
    srv.serve("/pkg.7z", testing::slurp(tmp / "pkg.7z"));
    ComponentSetup setup;
    setup.programDir = tmp / "app";
    setup.packageURL = srv.url("/pkg.7z");
    setup.retryPause = std::chrono::milliseconds(1);

    auto outcome = outcomeUnderFileLimit(setup, c.limit);
    ASSERT_TRUE(outcome) << "the process did not live through the write past its limit";
    EXPECT_EQ(*outcome, strf(c.error, setup.programDir + "/bin/" + c.failedFile));
  }
}

}  // namespace
}  // namespace plenko

// The program's own files (its settings, its run log, the per-user record of the component)
// where a pipe stands in their place: the commands still answer, as for a file that cannot be
// read or written. Opening a pipe waits for its other end, so each run goes to a child process
// with a limit: one that waits fails the test instead of hanging it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "core/fdio.h"
#include "core/paths.h"
#include "events.h"
#include "host/app.h"
#include "host/app_component.h"
#include "platform/error_dialog.h"
#include "support/child.h"
#include "support/env.h"
#include "support/package_server.h"
#include "support/sevenzip.h"
#include "support/specialfile.h"
#include "support/tempdir.h"

namespace plenko {
namespace {

using namespace std::chrono_literals;
using testing::TempDir;

Result<Json> call(App& app, const std::string& name) {
  const Json args = Json::object();
  return app.Call(name, &args);
}

// The answer of a command as text: its JSON, or its error.
std::string answer(App& app, const std::string& name) {
  auto r = call(app, name);
  return r ? r->dump() : "error: " + r.error().msg;
}

// The program keeps its files beside itself, where other tests run at the same time: here the
// program's folder is a folder of the test's own, in the child's mount view only.
class ProgramFolder : public ::testing::Test {
 protected:
  // Without root a mount view of one's own may not be had; under root it must be.
  void SetUp() override {
    if (::geteuid() == 0) return;
    auto why = testing::runInChild([&] { return testing::showInOwnView(own.path(), exeDir()); });
    if (!why || !why->empty()) GTEST_SKIP() << "needs root: " << (why ? *why : "the trial view did not answer");
  }
  std::optional<std::string> runAsTheProgram(const std::function<std::string()>& work) {
    return testing::runInChild([&] {
      if (std::string why = testing::showInOwnView(own.path(), exeDir()); !why.empty()) return "setup: " + why;
      return work();
    });
  }
  TempDir own;
};

TEST_F(ProgramFolder, SettingsFileThatIsAPipeLoadsAsNull) {
  ASSERT_TRUE(makeDirs(own / "data"));
  testing::makeFifo(own / "data/plenko.json");
  auto said = runAsTheProgram([] {
    App app;
    app.initPaths();
    return answer(app, "load_settings") + " " + answer(app, "ping");
  });
  ASSERT_TRUE(said) << "the program stopped answering";
  EXPECT_EQ(*said, "null \"pong\"");
  // The child's program folder was the test's: its start was logged there.
  EXPECT_NE(testing::slurp(own / "temp/run.log").find(" 启动 "), std::string::npos);
}

// A reader that holds the pipe open still gets no line: the log is a file or nothing.
TEST_F(ProgramFolder, RunLogThatIsAPipeTakesNoLineAndHoldsNothingUp) {
  ASSERT_TRUE(makeDirs(own / "temp"));
  const std::string log = own / "temp/run.log";
  testing::makeFifo(log);
  for (const bool reader : {false, true}) {
    SCOPED_TRACE(reader ? "a reader holds the pipe" : "no reader");
    ownedFd held;
    if (reader) {
      held = testing::openFifoReader(log);
      ASSERT_TRUE(held);
    }
    auto said = runAsTheProgram([] {
      App app;
      app.initPaths();  // the start's line
      return answer(app, "ping") + " " + answer(app, "load_settings");
    });
    EXPECT_EQ(said, "\"pong\" null") << "the program stopped answering";
    if (reader) {
      EXPECT_EQ(testing::pendingBytes(held.get()), "") << "the pipe got a line";
    }
  }
}

// The record of where the component lives is a pipe: the worker goes on as without a record,
// downloads the component and records it, the pipe replaced by the file.
TEST(ComponentRecord, APipeInItsPlaceIsNoRecord) {
  TempDir tmp;
  testing::NoProxy noProxy;
  testing::PackageServer srv;
  ASSERT_TRUE(makeDirs(tmp / "stage"));
  testing::make7z(tmp / "pkg.7z", tmp / "stage", testing::programEntries("ffmpeg"));
  srv.serve("/pkg.7z", testing::slurp(tmp / "pkg.7z"));

  enum class Record { Missing, Pipe, PipeAWriterHolds };
  const struct {
    const char* what;
    Record record;
  } cases[] = {{"no record", Record::Missing},
               {"a pipe", Record::Pipe},
               {"a pipe a writer holds open", Record::PipeAWriterHolds}};
  int run = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string config = tmp / ("config" + std::to_string(++run));
    const std::string record = config + "/zelkorsoft/registry.json";
    ASSERT_TRUE(makeDirs(dirName(record)));
    ownedFd writer;
    if (c.record != Record::Missing) testing::makeFifo(record);
    if (c.record == Record::PipeAWriterHolds) {
      writer.reset(::open(record.c_str(), O_RDWR | O_CLOEXEC));
      ASSERT_TRUE(writer);
      ASSERT_TRUE(writeAll(writer.get(), R"({"ffmpeg": "/nowhere"})", record));
    }
    testing::ScopedEnv store("XDG_CONFIG_HOME", config);
    ComponentSetup setup;
    setup.programDir = tmp / ("app" + std::to_string(run));
    setup.packageURL = srv.url("/pkg.7z");
    setup.retryPause = 1ms;

    auto said = testing::runInChild([&] {
      std::string boxes;
      setErrorDialogPresenter([&](const std::string&, const std::string& text) { boxes += " box: " + text; });
      App app;
      testing::EventLog events(app);
      runComponentWorker(app, setup, [](int) {});
      const auto all = events.all();
      return all.empty() ? "no event" + boxes : all.back().first + " " + all.back().second["source"].dump() + boxes;
    });
    EXPECT_EQ(said, "component-ready \"在线下载\"") << "the worker never finished";
    struct stat st {};
    ASSERT_EQ(::lstat(record.c_str(), &st), 0);
    // Reading a pipe that is still there would wait for ever.
    ASSERT_TRUE(S_ISREG(st.st_mode)) << "the record was written as a file";
    EXPECT_NE(testing::slurp(record).find(setup.programDir + "/bin"), std::string::npos) << testing::slurp(record);
  }
}

}  // namespace
}  // namespace plenko

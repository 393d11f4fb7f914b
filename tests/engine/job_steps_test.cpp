// The steps of a job around its inner work: checks before anything is logged, the header, the
// job folder's life (also beside a job of another program), and the closing line. The inner
// work is a stand-in here; whole jobs with ffmpeg are in job_test.cpp.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/fileio.h"
#include "core/paths.h"
#include "engine/finalfile.h"
#include "engine/job.h"
#include "support/child.h"
#include "support/runlog_tail.h"
#include "support/tempdir.h"

namespace plenko {
namespace {

namespace fs = std::filesystem;
using testing::slurp;
using testing::TempDir;
using testing::writeFile;

struct JobRun {
  std::vector<std::string> lines;
  genContext ctx;
  // What the inner step saw.
  std::string tempDir;
  bool flip = false;
  std::string output;
  bool tempDirExisted = false;

  JobRun() {
    ctx.ff = {"", "ffmpeg", "ffprobe", "运行目录"};
    ctx.log = [this](const std::string& l) { lines.push_back(l); };
  }
  // An inner step that records what it got and then does `act`.
  tempDirWork inner(std::function<Result<void>(const std::string& output)> act) {
    return [this, act](const GenParams&, const genContext& c, const std::string& dir, bool f, const std::string& out) {
      tempDir = dir;
      flip = f;
      output = out;
      tempDirExisted = fs::is_directory(dir);
      c.logf("  inner work");
      return act(out);
    };
  }
};

struct JobSteps : ::testing::Test {
  TempDir root, work;
  GenParams p;
  void SetUp() override {
    writeFile(work / "doc.pdf", "%PDF-1.4 stand-in");
    p.PDFPath = work / "doc.pdf";
    p.OutputPath = work / "out/sub/video.mp4";
  }
};

TEST_F(JobSteps, CompleteJobLogsInOrderAndRemovesItsFolder) {
  JobRun run;
  p.MusicDir = work / "music";
  auto r = runJobIn(root.path(), p, run.ctx, run.inner([](const std::string& out) -> Result<void> {
    writeFile(out, std::string(1048576, 'm'));
    return {};
  }));
  ASSERT_TRUE(r) << r.error().msg;

  EXPECT_TRUE(run.flip);
  EXPECT_EQ(run.output, p.OutputPath);
  EXPECT_TRUE(run.tempDirExisted);
  EXPECT_EQ(dirName(run.tempDir), root.path());
  EXPECT_TRUE(baseName(run.tempDir).starts_with("flip_"));
  EXPECT_FALSE(fs::exists(run.tempDir));

  std::vector<std::string> want = {
      std::string(50, '='),
      "Plenko - 开始生成",
      "  PDF文件: " + p.PDFPath,
      "  输出文件: " + p.OutputPath,
      "  模式: 翻页",
      "  页数: 10, DPI: 200, FPS: 30",
      "  每页停留: 4s",
      "  结尾图片: 禁用",
      "  背景音乐: 启用 (目录: " + p.MusicDir + ")",
      std::string(50, '='),
      "[临时目录] " + run.tempDir,
      "  inner work",
      "[清理] 删除临时目录: " + run.tempDir,
      "视频生成完成: " + p.OutputPath + "（1.00 MB）",
  };
  EXPECT_EQ(run.lines, want);
}

TEST_F(JobSteps, HeaderShowsTheRequestAsParsed) {
  struct Case {
    const char* what;
    std::function<void(GenParams&)> set;
    bool flip;
    std::vector<std::string> lines;  // header lines 5 to 9
  } cases[] = {
      {"scroll", [](GenParams& q) { q.Mode = "scroll"; q.Speed = 120; q.EndEnabled = true; }, false,
       {"  模式: 滚动", "  页数: 10, DPI: 200, FPS: 30", "  滚动速度: 120 像素/秒", "  结尾图片: 启用",
        "  背景音乐: 禁用 (目录: )"}},
      {"capital Scroll is page-flip", [](GenParams& q) { q.Mode = "Scroll"; }, true,
       {"  模式: 翻页", "  页数: 10, DPI: 200, FPS: 30", "  每页停留: 4s", "  结尾图片: 禁用",
        "  背景音乐: 禁用 (目录: )"}},
      {"values before clamping",
       [](GenParams& q) { q.StaySeconds = 0.05; q.PageCount = 3; q.DPI = 72; q.FPS = 0; q.EndImagePath = "x.png"; },
       true,
       {"  模式: 翻页", "  页数: 3, DPI: 72, FPS: 0", "  每页停留: 0.05s", "  结尾图片: 禁用",
        "  背景音乐: 禁用 (目录: )"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    GenParams q = p;
    c.set(q);
    JobRun run;
    ASSERT_TRUE(runJobIn(root.path(), q, run.ctx, run.inner([](const std::string&) -> Result<void> { return {}; })));
    EXPECT_EQ(run.flip, c.flip);
    EXPECT_TRUE(baseName(run.tempDir).starts_with(c.flip ? "flip_" : "scroll_")) << run.tempDir;
    ASSERT_GE(run.lines.size(), 10u);
    EXPECT_EQ(std::vector<std::string>(run.lines.begin() + 4, run.lines.begin() + 9), c.lines);
  }
}

TEST_F(JobSteps, RefusedBeforeAnythingIsLogged) {
  fs::create_directory(work / "a_folder.pdf");
  writeFile(work / "a_file", "x");
  struct Case {
    const char* what;
    std::string pdf, output, error;
  } cases[] = {
      {"missing PDF", work / "none.pdf", p.OutputPath, "PDF 文件不存在: " + (work / "none.pdf")},
      {"PDF path names a folder", work / "a_folder.pdf", p.OutputPath, "PDF 文件不存在: " + (work / "a_folder.pdf")},
      {"output folder under a file", p.PDFPath, work / "a_file/sub/out.mp4",
       "无法创建输出目录: mkdir " + (work / "a_file/sub") + ": Not a directory"},
      {"output path names a folder", p.PDFPath, work / "a_folder.pdf",
       "写入输出文件失败: open " + (work / "a_folder.pdf") + ": Is a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::create_directory(root / "flip_42");  // left by an earlier job
    GenParams q = p;
    q.PDFPath = c.pdf;
    q.OutputPath = c.output;
    JobRun run;
    bool innerRan = false;
    auto r = runJobIn(root.path(), q, run.ctx, [&](auto&&...) -> Result<void> {
      innerRan = true;
      return {};
    });
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().msg, c.error);
    EXPECT_FALSE(innerRan);
    EXPECT_TRUE(run.lines.empty());
    // The sweep ran first; no folder of this job was made.
    EXPECT_TRUE(fs::is_empty(root.path()));
  }
}

// An output folder that takes no new file refuses the job before any page is rendered, with
// the reason the final write would give. Root writes into any folder, so the folder without
// write permission is tried by "nobody"; the read-only file system is a read-only mount that only
// the child process sees.
TEST_F(JobSteps, OutputFolderThatCannotBeWrittenIsRefusedAtOnce) {
  fs::permissions(work.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                   fs::perms::others_read | fs::perms::others_exec);
  fs::create_directories(work / "out/sub");
  fs::create_directories(work / "music");
  writeFile(p.OutputPath, "the user's earlier video");
  struct Case {
    const char* what;
    std::function<std::string()> lock;  // run in the child; answers why it could not, or ""
    fs::perms folderMode;
    std::string reason;
  } cases[] = {
      {"folder without write permission",
       [] { return testing::dropRootPrivileges() ? std::string() : std::string("cannot become nobody"); },
       fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read | fs::perms::group_exec |
           fs::perms::others_read | fs::perms::others_exec,
       "Permission denied"},
      {"read-only file system", [this] { return testing::mountReadOnlyInOwnView(work / "out/sub"); }, fs::perms::all,
       "Read-only file system"},
  };
  for (const auto& c : cases) {
    for (const std::string& music : {std::string(), work / "music"}) {
      SCOPED_TRACE(std::string(c.what) + (music.empty() ? "" : ", with music"));
      fs::permissions(work / "out/sub", c.folderMode);
      GenParams q = p;
      q.MusicDir = music;
      auto said = testing::runInChild([&]() -> std::string {
        if (std::string why = c.lock(); !why.empty()) return "setup: " + why;
        JobRun run;
        bool innerRan = false;
        auto r = runJobIn(root.path(), q, run.ctx, [&](auto&&...) -> Result<void> {
          innerRan = true;
          return {};
        });
        return (r ? std::string("done") : r.error().msg) + (innerRan ? " | inner ran" : "") +
               (run.lines.empty() ? "" : " | logged " + run.lines.front());
      });
      fs::permissions(work / "out/sub", fs::perms::all);
      ASSERT_TRUE(said) << "the job did not end";
      // Without root a mount of one's own may not be had; under root it must be.
      if (said->starts_with("setup: ") && ::geteuid() != 0) GTEST_SKIP() << "needs root: " << *said;
      EXPECT_EQ(*said, "写入输出文件失败: open " + p.OutputPath + ": " + c.reason);
      EXPECT_EQ(slurp(p.OutputPath), "the user's earlier video");
      EXPECT_EQ(testing::namesIn(work / "out/sub"), std::set<std::string>{"video.mp4"});
      EXPECT_TRUE(fs::is_empty(root.path()));
    }
  }
}

// Where the output can be written, the check leaves nothing behind and the final write replaces
// the output as before, even a file that is itself read-only.
TEST_F(JobSteps, WritableOutputIsWrittenAsBefore) {
  struct Case {
    const char* what;
    std::optional<fs::perms> existing;  // mode of a file already at the output path
    bool linkToFolder = false;           // the output path is a link to a folder: the link is replaced
  } cases[] = {
      {"no file yet", std::nullopt},
      {"an earlier file", fs::perms::owner_read | fs::perms::owner_write},
      {"a read-only earlier file", fs::perms::owner_read},
      {"a link to a folder", std::nullopt, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(work / "out");
    fs::remove_all(work / "elsewhere");
    if (c.existing) {
      fs::create_directories(work / "out/sub");
      writeFile(p.OutputPath, "the user's earlier video");
      fs::permissions(p.OutputPath, *c.existing);
    }
    if (c.linkToFolder) {
      fs::create_directories(work / "out/sub");
      fs::create_directories(work / "elsewhere");
      writeFile(work / "elsewhere/kept", "mine");
      fs::create_directory_symlink(work / "elsewhere", p.OutputPath);
    }
    JobRun run;
    auto r = runJobIn(root.path(), p, run.ctx,
                      [](const GenParams&, const genContext& ctx, const std::string& dir, bool,
                         const std::string& out) -> Result<void> {
                        writeFile(joinPath(dir, "video_no_audio.mp4"), "the new video");
                        return addAudio(joinPath(dir, "video_no_audio.mp4"), "", out, ctx);
                      });
    ASSERT_TRUE(r) << r.error().msg;
    EXPECT_EQ(slurp(p.OutputPath), "the new video");
    EXPECT_EQ(testing::namesIn(work / "out/sub"), std::set<std::string>{"video.mp4"});
    if (c.linkToFolder) {
      EXPECT_EQ(testing::namesIn(work / "elsewhere"), std::set<std::string>{"kept"});
    }
  }
}

// Two programs share one temp root. A job of the first one waits inside its work while the
// second one starts a job, whose sweep runs first.
struct TwoPrograms : JobSteps {
  // The first program's job, in a process of its own: it writes into its folder, tells its
  // folder through the file "ready" and, once the file "go" exists, answers whether what it
  // wrote is still there.
  std::unique_ptr<testing::ChildProcess> startFirstJob() {
    return std::make_unique<testing::ChildProcess>([this]() -> std::string {
      auto inner = [this](auto&&, auto&&, const std::string& dir, auto&&...) -> Result<void> {
        const std::string frames = joinPath(dir, "video_no_audio.mp4");
        if (!writeFileAtomic(frames, "frames")) return fail("cannot write");
        if (!writeFileAtomic(work / "ready", dir)) return fail("cannot tell");
        if (!testing::waitForFile(work / "go")) return fail("never told to go on");
        if (readFile(frames) != "frames") return fail("its folder was swept");
        return {};
      };
      auto r = runJobIn(root.path(), p, genContext{}, inner);
      return r ? "done" : r.error().msg;
    });
  }
  // The folder the first job works in, once it is working.
  std::string firstJobFolder() {
    EXPECT_TRUE(testing::waitForFile(work / "ready"));
    return slurp(work / "ready");
  }
};

TEST_F(TwoPrograms, TheSweepSparesTheFolderOfALiveJob) {
  auto first = startFirstJob();
  const std::string busy = firstJobFolder();
  ASSERT_TRUE(fs::is_directory(busy)) << busy;
  fs::create_directory(root / "flip_1");  // left by a job that ended without its cleanup

  testing::RunLogTail runLog;
  GenParams second = p;
  second.OutputPath = work / "second.mp4";
  auto r = runJobIn(root.path(), second, genContext{}, [](auto&&...) { return Result<void>{}; });
  ASSERT_TRUE(r) << r.error().msg;
  EXPECT_TRUE(fs::is_directory(busy));
  EXPECT_FALSE(fs::exists(root / "flip_1"));
  // The folder in use is not counted.
  const std::string added = runLog.added();
  EXPECT_NE(added.find(" [清理] 已删除 1 个临时文件夹\n"), std::string::npos) << added;

  writeFile(work / "go", "");
  EXPECT_EQ(first->answer(), "done");
  // The first job still removes its own folder at its end.
  EXPECT_TRUE(fs::is_empty(root.path()));
}

// The lock dies with its process: a folder whose job crashed is swept as before.
TEST_F(TwoPrograms, TheFolderOfACrashedJobIsSwept) {
  auto first = startFirstJob();
  const std::string left = firstJobFolder();
  first->kill();
  ASSERT_TRUE(fs::is_directory(left)) << left;

  testing::RunLogTail runLog;
  cleanupTemp(root.path());
  EXPECT_FALSE(fs::exists(left));
  const std::string added = runLog.added();
  EXPECT_NE(added.find(" [清理] 已删除 1 个临时文件夹\n"), std::string::npos) << added;
}

TEST_F(JobSteps, FailedInnerWorkEndsWithTheFailureLine) {
  struct Case {
    const char* what;
    std::function<Result<void>(const std::string&)> act;
    std::string error;
  } cases[] = {
      {"step error", [](const std::string&) -> Result<void> { return fail("翻页视频编码失败"); }, "翻页视频编码失败"},
      {"cancelled", [](const std::string&) -> Result<void> { return fail("已取消"); }, "已取消"},
      {"thrown", [](const std::string&) -> Result<void> { throw std::runtime_error("boom"); }, "boom"},
      {"out of memory", [](const std::string&) -> Result<void> { throw std::bad_alloc(); }, "内存不足，无法完成生成"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    JobRun run;
    auto r = runJobIn(root.path(), p, run.ctx, run.inner(c.act));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().msg, c.error);
    ASSERT_GE(run.lines.size(), 2u);
    EXPECT_EQ(run.lines[run.lines.size() - 2], "[清理] 删除临时目录: " + run.tempDir);
    EXPECT_EQ(run.lines.back(), "生成失败: " + c.error);
    EXPECT_FALSE(fs::exists(run.tempDir));
  }
}

// A temp root that takes no job folder fails the job after its header and before any page is
// rendered, with the reason the system gave. Root makes folders anywhere, so the folder of
// another user's is tried by "nobody".
TEST_F(JobSteps, JobFolderThatCannotBeMadeFailsBeforeTheWork) {
  fs::permissions(work.path(), fs::perms::all);
  fs::permissions(root.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                   fs::perms::others_read | fs::perms::others_exec);
  fs::create_directory(root / "theirs");
  writeFile(root / "a_file", "x");
  struct Case {
    const char* what;
    std::string tempRoot;
    bool asAnotherUser;
    std::string failedAt, reason;  // the folder that could not be made, and why
  } cases[] = {
      {"a temp root of another user's", root / "theirs", true, root / "theirs/flip_", "Permission denied"},
      {"a temp root under a file", root / "a_file/temp", false, root / "a_file/temp", "Not a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto said = testing::runInChild([&]() -> std::string {
      if (c.asAnotherUser && ::geteuid() == 0 && !testing::dropRootPrivileges()) return "setup: cannot become nobody";
      if (c.asAnotherUser && ::geteuid() != 0) ::chmod(c.tempRoot.c_str(), 0555);
      JobRun run;
      bool innerRan = false;
      auto r = runJobIn(c.tempRoot, p, run.ctx, [&](auto&&...) -> Result<void> {
        innerRan = true;
        return {};
      });
      std::string all = r ? "done" : r.error().msg;
      if (innerRan) all += "\n| inner ran";
      for (const auto& l : run.lines) all += "\n" + l;
      return all;
    });
    ::chmod(c.tempRoot.c_str(), 0755);
    ASSERT_TRUE(said) << "the job did not end";
    const std::string lines = *said;
    const size_t firstLine = lines.find('\n');
    const std::string error = lines.substr(0, firstLine);
    EXPECT_TRUE(error.starts_with("无法创建临时目录: mkdir " + c.failedAt)) << error;
    EXPECT_TRUE(error.ends_with(": " + c.reason)) << error;
    EXPECT_EQ(lines.find("| inner ran"), std::string::npos) << lines;
    EXPECT_EQ(lines.find("[临时目录]"), std::string::npos) << lines;
    // The header, then the failure.
    EXPECT_NE(lines.find("\nPlenko - 开始生成\n"), std::string::npos) << lines;
    EXPECT_TRUE(lines.ends_with("\n生成失败: " + error)) << lines;
    EXPECT_FALSE(fs::exists(p.OutputPath));
  }
  EXPECT_TRUE(fs::is_empty(root / "theirs"));
}

TEST_F(JobSteps, SuccessWithoutAReadableOutputHasNoClosingLine) {
  JobRun run;
  ASSERT_TRUE(runJobIn(root.path(), p, run.ctx, run.inner([](const std::string&) -> Result<void> { return {}; })));
  EXPECT_EQ(run.lines.back(), "[清理] 删除临时目录: " + run.tempDir);
  // The output's folder was made all the same.
  EXPECT_TRUE(fs::is_directory(work / "out/sub"));
}

TEST_F(JobSteps, RunsWithoutAnyCallback) {
  genContext bare;
  bare.ff = {"", "ffmpeg", "ffprobe", ""};
  auto r = runJobIn(root.path(), p, bare, [](const GenParams&, const genContext& c, const std::string&, bool,
                                             const std::string& out) -> Result<void> {
    c.logf("dropped");
    c.report(1, 2, "dropped");
    writeFile(out, "v");
    return {};
  });
  EXPECT_TRUE(r);
}

}  // namespace
}  // namespace plenko

// A stand-in for the program, for the tests that must start it afresh: what the program works
// out once per process (its folder, its own file, the run log's place) is then worked out under
// the environment and the mount view the test gives it. It answers with one JSON object, written
// to the file named by its first argument:
//   program_probe <answer> info                 "app_info", the update's program folder and own
//                                               file, and what launching two files answers
//   program_probe <answer> update <server>      the path a downloaded update was saved under
//   program_probe <answer> job <pdf> <output>   the temp root (asked twice, and as "app_info"
//                                               tells it), the user id, a start as the
//                                               program's own, and a page-flip job's outcome
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/fileio.h"
#include "core/jsonx.h"
#include "core/paths.h"
#include "engine/job.h"
#include "host/app.h"
#include "update/download.h"
#include "update/launch.h"

namespace {

using namespace plenko;

std::string outcome(const Result<void>& r) { return r ? "ok" : r.error().msg; }

Json info() {
  App app;
  const updateEnv env = currentUpdateEnv();
  auto answered = app.Call("app_info", nullptr);
  return Json{
      {"app_info", answered ? *answered : Json(answered.error().msg)},
      {"update_dir", env.dir},
      {"update_self", env.self},
      // Beside the program: accepted, and fails only to start the missing file.
      {"launch_beside", outcome(launchUpdate(joinPath(exeDir(), "missing.AppImage")))},
      // Beside the program file inside the AppImage's mount: outside the program folder.
      {"launch_in_mount", outcome(launchUpdate(joinPath(dirName(programPath()), "missing.AppImage")))},
  };
}

Json update(const std::string& server) {
  updateEnv env = currentUpdateEnv();
  env.server = server;
  auto saved = runUpdateInner(env, {});
  return Json{{"saved", saved ? *saved : "error: " + saved.error().msg}};
}

Json job(const std::string& pdf, const std::string& output) {
  const std::string root = tempRoot();
  App app;
  app.initPaths();
  GenParams p;
  p.PDFPath = pdf;
  p.OutputPath = output;
  p.PageCount = 1;
  p.DPI = 20;
  p.FPS = 10;
  p.StaySeconds = 1;
  std::vector<std::string> lines;
  FfmpegInfo ff;
  ff.Ffmpeg = "/usr/bin/ffmpeg";
  ff.Ffprobe = "/usr/bin/ffprobe";
  LogFn log = [&](const std::string& l) { lines.push_back(l); };
  auto done = generateVideo(p, ff, log, {}, nullptr);
  auto info = app.Call("app_info", nullptr);
  return Json{{"root", root},
              {"root_again", tempRoot()},
              {"app_temp_dir", info ? (*info)["tempDir"] : Json(info.error().msg)},
              {"uid", static_cast<long>(::geteuid())},
              {"job", outcome(done)},
              {"lines", lines}};
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  Json said;
  if (args.size() == 2 && args[1] == "info") {
    said = info();
  } else if (args.size() == 3 && args[1] == "update") {
    said = update(args[2]);
  } else if (args.size() == 4 && args[1] == "job") {
    said = job(args[2], args[3]);
  } else {
    std::fputs("usage: program_probe <answer> info | update <server> | job <pdf> <output>\n", stderr);
    return 2;
  }
  return writeFileAtomic(args[0], said.dump()) ? 0 : 1;
}

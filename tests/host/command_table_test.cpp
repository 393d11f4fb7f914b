// Every name of the command table reaches its own service: each case gives an answer (or a side
// effect) that only the right service gives, so a name wired to another handler fails here. The
// update commands go to a loopback update server, never to the configured one.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>

#include "command_names.h"
#include "core/version.h"
#include "events.h"
#include "host/app.h"
#include "host/pickers.h"
#include "platform/desktop.h"
#include "support/env.h"
#include "support/pdfmaker.h"
#include "support/tempdir.h"
#include "support/update_site.h"

namespace plenko {
namespace {

using testing::TempDir;

// Proven through the table by AppCall.SettingsRoundTripThroughTheStore, which owns the one
// settings file of the test program.
const std::set<std::string> kCoveredElsewhere = {"load_settings", "save_settings"};

// setComponent puts these tool paths into the app, and component_status must give back exactly
// toJson of this same value.
const FfmpegInfo kTools{"/usr/bin", "/usr/bin/ffmpeg", "/usr/bin/ffprobe", "运行目录"};

// What the stand-in picker answers: the dialog it was asked for, in words.
std::string describe(const PickerSpec& s) {
  // Every field of the spec goes into the text, with kind as its number, so pick_folder and
  // pick_save only match when their argument reached the spec builder as the title or proposed
  // name.
  return std::to_string(int(s.kind)) + "|" + s.title + "|" + s.message + "|" + s.patterns + "|" + s.proposedName;
}

TEST(CommandTable, EveryNameReachesItsOwnService) {
  TempDir tmp;
  testing::ScopedEnv home("HOME", tmp.path());
  testing::writeFile(tmp / "clip.mp4", "x");
  std::filesystem::create_directories(tmp / "pdfs");
  std::filesystem::create_directories(tmp / "program");
  testing::writePDF(tmp / "pdfs/three.pdf", testing::samePages(3));
  testing::writeFile(tmp / "pdfs/notes.txt", "x");

  testing::UpdateSite site;
  // The file's full bytes are kept so that downloaded can compare each saved copy byte for byte.
  const std::string programFile = testing::elfBytes(1048576 + 17);
  site.setFile("p.AppImage", {programFile});
  site.setIndex(Json{{"version", "99.1"}, {"url", site.fileURL("p.AppImage")}, {"notes", "新的翻页效果"}}.dump());

  App app;
  testing::EventLog events(app);
  app.setComponent(kTools, "");
  updateEnv loopback;
  loopback.server = site.server();
  loopback.dir = tmp / "program";
  app.setUpdateEndpoints(loopback);
  // With the picker runner replaced, the pick commands return describe's text instead of opening a
  // dialog.
  app.setPickerRunner(describe);
  std::atomic<bool> sawCancel{false};
  // The job waits up to 60000 one-millisecond sleeps, about a minute, for the cancel flag, so
  // is_running stays true between start_generate and cancel_generate. It records whether the flag
  // was set and then fails.
  app.setJobRunner([&](const GenParams&, const FfmpegInfo&, LogFn, ProgressFn, const std::atomic<bool>* cancel) -> Result<void> {
    for (int i = 0; i < 60000 && !cancel->load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    sawCancel = cancel->load();
    return fail("已取消");
  });
  std::vector<DesktopRequest> desk;
  // Desktop requests are recorded instead of carried out. The RestoreDesktop guard clears the
  // handler on every exit from the test, a failed ASSERT included.
  setDesktopHandler([&](const DesktopRequest& r) -> Result<void> {
    desk.push_back(r);
    return {};
  });
  struct RestoreDesktop {
    ~RestoreDesktop() { setDesktopHandler(nullptr); }
  } restoreDesktop;

  // The last desktop request, taken: kind and target.
  auto lastDesk = [&]() -> std::string {
    if (desk.empty()) return "nothing";
    std::string s = (desk.back().kind == DesktopRequest::Kind::Open ? "open " : "show ") + desk.back().target;
    desk.clear();
    return s;
  };

  const std::string saved = tmp / "program/p.AppImage";
  struct Case {
    const char* name;
    Json args;
    // The answer, or "error: <message>", then what the service left behind ("" when nothing to see).
    std::function<std::string(const Result<Json>&)> check;
  };
  // Success renders as the JSON dump and failure as "error: " plus the message, so a failing check
  // reports exactly what came back.
  auto answer = [](const Result<Json>& r) { return r ? r->dump() : "error: " + r.error().msg; };
  auto is = [&](Json want) {
    return [&answer, want](const Result<Json>& r) { return answer(r) == want.dump() ? std::string() : answer(r); };
  };
  auto isError = [&](std::string msg) {
    return [&answer, msg](const Result<Json>& r) {
      return !r && r.error().msg == msg ? std::string() : answer(r);
    };
  };
  // The open commands answer null. The check joins that answer with the last desktop request, for
  // example "null / open /tmp/x", and lastDesk clears the request, so the loop's later check sees
  // "nothing".
  auto opened = [&](std::string want) {
    return [&, want](const Result<Json>& r) {
      std::string got = answer(r) + " / " + lastDesk();
      return got == "null / " + want ? std::string() : got;
    };
  };
  // Both update commands save to the same path. The file is removed after a whole match, so the
  // second command is judged on its own download.
  auto downloaded = [&](const Result<Json>& r) {
    std::string got = answer(r);
    if (got != Json(saved).dump()) return got;
    bool whole = testing::slurp(saved) == programFile;
    std::filesystem::remove(saved);
    return whole ? std::string() : "a partial file";
  };

  // The order matters: is_running is asked before and after start_generate, and cancel_generate
  // needs that job to be running.
  const Case cases[] = {
      {"ping", {}, is("pong")},
      {"app_info", {},
       [&](const Result<Json>& r) {
         return r && r->is_object() && (*r)["version"] == currentVersion() && r->contains("settingsFile")
                    ? std::string()
                    : answer(r);
       }},
      {"pick_pdf", {}, is(describe(pdfPickerSpec()))},
      {"pick_image", {}, is(describe(imagePickerSpec()))},
      {"pick_folder", {{"title", "选择音乐目录"}}, is(describe(folderPickerSpec("选择音乐目录")))},
      {"pick_save", {{"defaultName", "a.mp4"}}, is(describe(savePickerSpec("a.mp4")))},
      {"list_pdfs", {{"dir", tmp / "pdfs"}}, is(Json::array({tmp / "pdfs/three.pdf"}))},
      {"pdf_page_count", {{"path", tmp / "pdfs/three.pdf"}}, is(3)},
      {"is_running", {}, is(false)},
      {"start_generate", {{"params", {{"pdfPath", "/doc.pdf"}, {"outputPath", "/out.mp4"}}}}, is(nullptr)},
      {"is_running", {}, is(true)},
      {"cancel_generate", {},
       [&](const Result<Json>& r) {
         // After the null answer, gen-done must arrive and the job slot must come free. The job
         // must also have seen the flag, rather than ending on its own time limit.
         if (answer(r) != "null") return answer(r);
         if (!events.waitFor("gen-done")) return std::string("the job was not told");
         testing::waitForFreeSlot(app);
         return sawCancel.load() ? std::string() : "the job ended without the cancel";
       }},
      {"component_status", {},
       is(Json{{"ready", true}, {"info", toJson(kTools)}, {"error", nullptr}})},
      {"reveal_path", {{"path", tmp / "clip.mp4"}}, opened("open " + tmp.path())},
      {"open_path", {{"path", tmp / "clip.mp4"}}, opened("open " + (tmp / "clip.mp4"))},
      {"reveal_update", {{"path", tmp / "clip.mp4"}}, opened("show " + (tmp / "clip.mp4"))},
      {"check_update", {},
       [&](const Result<Json>& r) {
         return r && (*r)["latest"] == "99.1" && (*r)["hasUpdate"] == true && (*r)["notes"] == Json::array({"新的翻页效果"})
                    ? std::string()
                    : answer(r);
       }},
      {"fetch_changelog", {},
       [&](const Result<Json>& r) {
         return r && (*r)["latest_version"] == "99.1" && (*r)["has_update"] == true && !(*r)["entries"].empty()
                    ? std::string()
                    : answer(r);
       }},
      {"run_update", {}, downloaded},
      {"download_update", {}, downloaded},
      {"launch_update", {{"path", "/elsewhere/x.AppImage"}}, isError("只允许启动本程序目录下的文件")},
      {"launch_file", {{"path", "/elsewhere/x.AppImage"}}, isError("只允许启动本程序目录下的文件")},
      {"load_logo", {},
       [&](const Result<Json>& r) {
         return r && (*r)["from"] == "builtin" && (*r)["data_url"].get<std::string>().starts_with("data:image/png;base64,")
                    ? std::string()
                    : answer(r);
       }},
      {"create_desktop_shortcut", {{"name", "x"}},
       [&](const Result<Json>& r) {
         // HOME points at the temp folder, so the command must answer null without creating a
         // Desktop folder there.
         return answer(r) == "null" && !std::filesystem::exists(tmp / "Desktop") ? std::string() : answer(r);
       }},
  };

  std::set<std::string> covered = kCoveredElsewhere;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A case without arguments passes an empty object rather than null.
    const Json args = c.args.is_null() ? Json::object() : c.args;
    EXPECT_EQ(c.check(app.Call(c.name, &args)), "");
    EXPECT_EQ(lastDesk(), "nothing") << "a desktop request nobody expected";
    covered.insert(c.name);
  }
  // Each name of the table must be a case here or in kCoveredElsewhere, so a new command without a
  // case fails this test.
  for (const char* name : testing::kCommandNames) EXPECT_TRUE(covered.contains(name)) << name << " has no case here";
  // The downloads were the loopback server's.
  EXPECT_EQ(site.lastPath(), "/dl/p.AppImage");
}

}  // namespace
}  // namespace plenko

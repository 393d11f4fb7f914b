// The host object's life, its event sink and the command table that routes the page's calls.
#include "host/app.h"

#include <unordered_map>

#include "core/paths.h"
#include "core/process.h"
#include "core/runlog.h"
#include "core/settings.h"
#include "core/version.h"
#include "engine/job.h"
#include "host/assets.h"
#include "host/listing.h"
#include "host/openers.h"
#include "plenko/config.h"
#include "update/check.h"
#include "update/launch.h"

namespace plenko {

// A missing key or a non-string value gives an empty string, so each handler gets a string and the
// callee decides what an empty one means.
std::string argStr(const Json& args, const char* key) {
  auto it = args.find(key);
  return it != args.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A missing key or a non-object value gives an empty object, never null.
Json argMap(const Json& args, const char* key) {
  auto it = args.find(key);
  return it != args.end() && it->is_object() ? *it : Json::object();
}

App::App() {
  // Every host of the program's work (the window, the tests) lets a failed write be reported.
  ignoreWriteSignals();
  jobRunner.set(generateVideo);
  updates.set(currentUpdateEnv());
}

// The sink is cleared first so no event reaches the page while the job and component worker are
// shut down; jobs are closed before the worker is joined.
App::~App() {
  setEventSink(nullptr);
  jobs.close();
  joinComponentWorker();
}

std::unique_ptr<App> newApp() { return std::make_unique<App>(); }

void App::initPaths() const {
  // tempRoot creates the folder (or falls back to the system's); a failure is not ours to report.
  (void)tempRoot();
  logf("启动 %s v%s，运行目录 %s", config::kProductName, currentVersion(), exeDir());
}

void App::emit(const std::string& name, const Json& payload) const {
  // The sink is fetched into a local before the call; an empty sink drops the event.
  if (EventSink s = sink.get()) s(name, payload);
}

void App::setEventSink(EventSink s) { sink.set(std::move(s)); }

namespace {

using Handler = Result<Json> (*)(App&, const Json& args);

// null, or the operation's error unchanged.
Result<Json> nullOr(Result<void> r) {
  // Keeps the failed operation's error as it is; a success answers JSON null.
  if (!r) return fail(r.error());
  return Json(nullptr);
}

// The operation's value as JSON, or its error unchanged.
template <class T>
Result<Json> valueOr(Result<T> r) {
  if (!r) return fail(r.error());
  return Json(std::move(*r));
}

Result<Json> runUpdateCmd(App& app, const Json&) { return valueOr(app.runUpdate()); }

Result<Json> launchUpdateCmd(App&, const Json& a) { return nullOr(launchUpdate(argStr(a, "path"))); }

const std::unordered_map<std::string, Handler>& commandTable() {
  // Built once on first use (function-local static). Several names share one handler: run_update
  // and download_update, launch_update and launch_file.
  static const std::unordered_map<std::string, Handler> table = {
      {"ping", [](App&, const Json&) -> Result<Json> { return Json("pong"); }},
      {"app_info", [](App& app, const Json&) -> Result<Json> { return app.appInfo(); }},
      {"pick_pdf", [](App& app, const Json&) -> Result<Json> { return app.pickPDF(); }},
      {"pick_image", [](App& app, const Json&) -> Result<Json> { return app.pickImage(); }},
      {"pick_folder", [](App& app, const Json& a) -> Result<Json> { return app.pickFolder(argStr(a, "title")); }},
      {"pick_save", [](App& app, const Json& a) -> Result<Json> { return app.pickSave(argStr(a, "defaultName")); }},
      {"list_pdfs", [](App&, const Json& a) { return valueOr(listPDFs(argStr(a, "dir"))); }},
      {"pdf_page_count", [](App&, const Json& a) { return valueOr(pdfPageCount(argStr(a, "path"))); }},
      {"load_settings", [](App&, const Json&) -> Result<Json> { return loadSettings(); }},
      {"save_settings", [](App&, const Json& a) { return nullOr(saveSettings(argMap(a, "settings"))); }},
      {"start_generate", [](App& app, const Json& a) { return nullOr(app.startGenerate(argMap(a, "params"))); }},
      {"cancel_generate",
       [](App& app, const Json&) -> Result<Json> {
         // Answers null whatever state the job was in.
         app.cancelJob();
         return Json(nullptr);
       }},
      {"is_running", [](App& app, const Json&) -> Result<Json> { return Json(app.jobRunning()); }},
      {"component_status", [](App& app, const Json&) -> Result<Json> { return app.componentStatus(); }},
      {"reveal_path", [](App&, const Json& a) -> Result<Json> { return nullOr(revealPath(argStr(a, "path"))); }},
      {"open_path", [](App&, const Json& a) -> Result<Json> { return nullOr(openPath(argStr(a, "path"))); }},
      {"check_update",
       [](App& app, const Json&) -> Result<Json> {
         // checkUpdate's result goes through toJson, while fetchChangelog's is returned as it is.
         return toJson(checkUpdate(app.updateEndpoints().server, currentVersion()));
       }},
      {"fetch_changelog",
       [](App& app, const Json&) -> Result<Json> {
         return fetchChangelog(app.updateEndpoints().server, currentVersion());
       }},
      {"run_update", runUpdateCmd},
      {"download_update", runUpdateCmd},
      {"launch_update", launchUpdateCmd},
      {"launch_file", launchUpdateCmd},
      {"reveal_update", [](App&, const Json& a) -> Result<Json> { return nullOr(revealUpdate(argStr(a, "path"))); }},
      {"load_logo", [](App&, const Json&) -> Result<Json> { return loadLogo(); }},
      {"create_desktop_shortcut", [](App&, const Json&) -> Result<Json> { return Json(nullptr); }},
  };
  return table;
}

}  // namespace

Result<Json> App::Call(const std::string& name, const Json* args) {
  static const Json empty = Json::object();
  // Null or non-object arguments are replaced by one shared empty object, so every handler can
  // look keys up.
  const Json& a = args && args->is_object() ? *args : empty;
  const auto& table = commandTable();
  auto it = table.find(name);
  // Unknown names fail with the name in the message; a handler's own errors pass back unchanged.
  if (it == table.end()) return fail("未知命令: %s", name);
  return it->second(*this, a);
}

}  // namespace plenko

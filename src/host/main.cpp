#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/runlog.h"
#include "core/version.h"
#include "host/app.h"
#include "host/assets.h"
#include "host/openers.h"
#include "platform/dpi.h"
#include "platform/shell_gtk.h"
#include "plenko/config.h"
#include "update/download.h"

namespace {

// The window title: product and maker, the maker's web address, and where to get help.
std::string windowTitle() {
  return "Plenko - Zelkor软件 " + std::string(plenko::config::kMakerURL) + "  使用有问题请联系官网售后";
}

// Ends the process without running static destructors: threads that may still be at work
// (a job, the component worker, a download) end with it, as they would with the window.
[[noreturn]] void endProcess(int status) {
  std::fflush(nullptr);
  std::_Exit(status);
}

}  // namespace

int main() {
  using namespace plenko;
  setDPIAwareness();

  std::unique_ptr<App> app = newApp();
  app->initPaths();

  CallHandler call;
#ifdef PLENKO_AUTOMATION
  // Test builds only: a command that sends events, so that a WebDriver session can see them arrive,
  // and one that points the update commands at a loopback update server.
  call = [&app](const std::string& name, const Json* args) -> Result<Json> {
    if (name == "automation_emit" && args) {
      std::string event = argStr(*args, "name");
      auto count = args->find("count");
      int n = count != args->end() && count->is_number() ? count->get<int>() : 1;
      Json payload = args->contains("payload") ? (*args)["payload"] : Json();
      for (int i = 0; i < n; ++i) app->emit(event, Json{{"seq", i}, {"payload", payload}});
      return Json(nullptr);
    }
    if (name == "automation_update_server" && args) {
      updateEnv env = app->updateEndpoints();
      std::string server = argStr(*args, "server");
      env.server = server.empty() ? currentUpdateEnv().server : server;
      app->setUpdateEndpoints(std::move(env));
      return Json(nullptr);
    }
    return app->Call(name, args);
  };
#endif
  AppOptions options{
      .name = std::string(config::kProductName),
      .description = "把 PDF 转成翻页 / 滚动视频",
      .pageFile = [](std::string_view path) -> std::optional<std::string_view> {
        if (const Asset* file = findAsset(path)) return file->data;
        return std::nullopt;
      },
      .openLink = openExternal,
  };
  auto shell = Shell::create(*app, options, std::move(call));

  OuterSize size = clientToOuter(1200, 820);
  OuterSize minimum = clientToOuter(1000, 660);
  WindowOptions window;
  window.name = "main";
  window.title = windowTitle();
  window.startURL = "/index.html";
  window.width = size.width;
  window.height = size.height;
  window.minWidth = minimum.width;
  window.minHeight = minimum.height;
#ifdef PLENKO_AUTOMATION
  window.allowAutomation = true;
#endif
  shell->createWindow(window);
  app->startComponent();

  if (auto ran = shell->run(); !ran) {
    logf("启动失败: %v", ran.error());
    endProcess(1);
  }
  endProcess(0);
}

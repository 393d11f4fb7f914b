#pragma once
// The window layer: a GTK application with one WebKit web view that shows the embedded page,
// carries the page's calls to App::Call and delivers the host's events to the page.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/error.h"
#include "core/jsonx.h"

namespace plenko {

class App;

struct AppOptions {
  std::string name;
  std::string description;
};

struct WindowOptions {
  std::string name;
  std::string title;
  std::string startURL;  // a root path of the page files: "/index.html"
  int width = 0, height = 0;
  int minWidth = 0, minHeight = 0;
  uint8_t red = 255, green = 255, blue = 255, alpha = 255;
  // Lets a WebDriver session take the window (test builds only).
  bool allowAutomation = false;
};

// What a page call reaches; App::Call unless a test build puts something in front of it.
using CallHandler = std::function<Result<Json>(const std::string& name, const Json* args)>;

class Shell {
 public:
  ~Shell();
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  // Creates the application with the page files and `app` bound to the page: from here on the
  // app's events go to the page, its pickers to native dialogs and its error boxes to GTK.
  static std::unique_ptr<Shell> create(App& app, const AppOptions& options, CallHandler call = {});

  // Creates the main window on its start address; it shows when the event loop runs.
  void createWindow(const WindowOptions& options);

  // Runs the event loop until the last window closes; an error when it cannot run.
  Result<void> run();

  struct Impl;

 private:
  explicit Shell(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace plenko

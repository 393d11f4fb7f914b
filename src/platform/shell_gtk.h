#pragma once
// The window layer: a GTK application with one WebKit web view that shows the page, carries the
// page's calls to the bound PageHost and delivers the host's events to the page.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/jsonx.h"

namespace plenko {

class PageHost;

// The bytes of the page file at a root path ("/index.html"), or nothing; the bytes outlive the shell.
using PageFileLookup = std::function<std::optional<std::string_view>(std::string_view path)>;
// Hands a web address that the page may not open itself to the browser.
using LinkOpener = std::function<Result<void>(const std::string& url)>;

struct AppOptions {
  std::string name;
  std::string description;
  // Where the page's files and the window icon ("/logo.png") come from; none when empty.
  PageFileLookup pageFile{};
  // Where a web address that the user clicked goes; nowhere when empty.
  LinkOpener openLink{};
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

// What a page call reaches; the host's Call unless a test build puts something in front of it.
using CallHandler = std::function<Result<Json>(const std::string& name, const Json* args)>;

class Shell {
 public:
  // Unbinds the host first: from then on its events, pickers and error boxes reach nothing of ours.
  ~Shell();
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  // Creates the application with `host` bound to the page: from here on the host's events go to
  // the page, its pickers to native dialogs and the error boxes to GTK.
  static std::unique_ptr<Shell> create(PageHost& host, const AppOptions& options, CallHandler call = {});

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

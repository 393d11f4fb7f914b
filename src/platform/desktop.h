#pragma once
// Handing things to the desktop: open a folder, file or address with the user's default
// program (xdg-open), or show a file selected in the file manager.
#include <functional>
#include <string>

#include "core/error.h"

namespace plenko {

struct DesktopRequest {
  enum class Kind { Open, ShowItem };
  Kind kind;
  std::string target;
};

// Opens a folder, a file or a web address with the desktop's default program.
// Failure to start the opener: "启动失败：%v".
Result<void> openWithDesktop(const std::string& target);

// Shows a file selected in the file manager (org.freedesktop.FileManager1.ShowItems over
// the session bus); when no file manager answers, opens the file's folder instead.
Result<void> showItemInFolder(const std::string& file);

// Replaces the desktop for tests: every request goes to the handler instead, which answers
// in its place. An empty handler restores the real desktop.
using DesktopHandler = std::function<Result<void>(const DesktopRequest&)>;
void setDesktopHandler(DesktopHandler handler);

}  // namespace plenko

#pragma once
// What a native file or folder dialog is asked to show, and who shows it.
#include <functional>
#include <string>
#include <string_view>

namespace plenko {

struct PickerSpec {
  enum class Kind { OpenFile, OpenFolder, Save };
  Kind kind = Kind::OpenFile;
  std::string title;         // open dialogs
  std::string message;       // the save dialog's text, in place of a title
  std::string filterName;    // "" when the dialog has no filter
  std::string patterns;      // "*.jpg;*.png"
  std::string proposedName;  // save dialog
  bool createFolders = true;
};

// Shows a dialog and waits for it: the chosen path, or "" on cancel or failure.
using PickerRunner = std::function<std::string(const PickerSpec&)>;

// A glob that matches the pattern's ASCII letters in either case ("*.pdf" -> "*.[pP][dD][fF]"),
// so that a filter accepts A.PDF as well as a.pdf.
std::string caseFoldGlob(std::string_view pattern);

}  // namespace plenko

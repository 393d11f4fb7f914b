#pragma once
// Native dialogs on the GTK main thread, for callers on any thread.
#include <string>

#include "host/pickers.h"

namespace plenko {

// Shows a file chooser and waits until it closes: the chosen path, or "" on cancel or failure.
std::string runPicker(const PickerSpec& want);

// Shows the modal, top-most error box and waits until it is closed.
void showErrorBox(const std::string& title, const std::string& text);

}  // namespace plenko

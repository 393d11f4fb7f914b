#pragma once
// Native dialogs on the GTK main thread, for callers on any thread.
#include <string>

#include "platform/picker.h"

namespace plenko {

// Shows a file chooser and waits until it closes: the chosen path, or "" on cancel or failure.
// Once the event loop has ended (or when it ends while the chooser is open) it answers "".
std::string runPicker(const PickerSpec& want);

// Shows the modal, top-most error box and waits until it is closed. Once the event loop has
// ended (or when it ends while the box is open) it writes the text to stderr and returns.
void showErrorBox(const std::string& title, const std::string& text);

// On the main thread, when the event loop has ended: closes every chooser and error box that a
// caller on another thread still waits for, and lets that caller return.
void closeOpenDialogs();

}  // namespace plenko

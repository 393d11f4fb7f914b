#pragma once
// The blocking error box: a modal GTK message dialog that the window layer shows on its main
// thread, or a line on standard error where there is no display.
#include <functional>
#include <string>

namespace plenko {

// Shows a top-most error box and returns when it is closed. A NUL in the title or
// text shows nothing. Without a presenter (no display) it writes to stderr.
void showErrorDialog(const std::string& title, const std::string& text);

// The window layer installs the presenter that shows the box on its main thread.
using ErrorDialogPresenter = std::function<void(const std::string& title, const std::string& text)>;
void setErrorDialogPresenter(ErrorDialogPresenter presenter);

}  // namespace plenko

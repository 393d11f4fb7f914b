#pragma once
// The blocking error box.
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

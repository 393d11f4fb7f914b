/*
 * Routes error boxes to the presenter the window layer installs, or to a stderr line when none is
 * set.
 */
#include "platform/error_dialog.h"

#include <cstdio>

#include "core/hook.h"

namespace plenko {
namespace {
hookSlot<ErrorDialogPresenter> presenter;
}  // namespace

void setErrorDialogPresenter(ErrorDialogPresenter p) { presenter.set(std::move(p)); }

void showErrorDialog(const std::string& title, const std::string& text) {
  // A NUL would cut the C strings short, so such input is dropped.
  if (title.find('\0') != std::string::npos || text.find('\0') != std::string::npos) return;
  if (ErrorDialogPresenter show = presenter.get()) {
    show(title, text);
    return;
  }
  std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
}

}  // namespace plenko

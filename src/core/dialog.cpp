/*
 * Routes error boxes to an installed presenter, or to stderr without one; a mutex guards the
 * presenter against being replaced during a show.
 */
#include "core/dialog.h"

#include <cstdio>
#include <mutex>

namespace plenko {
namespace {
std::mutex mu;
ErrorDialogPresenter presenter;
}  // namespace

void setErrorDialogPresenter(ErrorDialogPresenter p) {
  std::lock_guard lock(mu);
  presenter = std::move(p);
}

void showErrorDialog(const std::string& title, const std::string& text) {
  if (title.find('\0') != std::string::npos || text.find('\0') != std::string::npos) return;
  ErrorDialogPresenter show;
  {
    std::lock_guard lock(mu);
    // Copied under the lock, so the blocking call runs without holding it.
    show = presenter;
  }
  if (show) {
    show(title, text);
    return;
  }
  std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
}

}  // namespace plenko

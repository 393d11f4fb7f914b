#pragma once
// A fixture for tests of the real GTK main loop and dialogs under a display (the test run
// provides Xvfb): GTK set up on the test's thread, which is the main thread, and ways to run the
// loop until something shows or arrives.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <future>

#include "platform/shell_gtk_main.h"
#include "support/wait.h"

namespace plenko::testing {

class GtkDialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "no display";
    markMainThread();
  }

  // A visible top-level of the given type, if one shows now.
  static GtkWidget* shownWindow(GType type) {
    GList* all = gtk_window_list_toplevels();
    GtkWidget* found = nullptr;
    for (GList* l = all; l; l = l->next)
      if (G_TYPE_CHECK_INSTANCE_TYPE(l->data, type) && gtk_widget_get_visible(GTK_WIDGET(l->data)))
        found = GTK_WIDGET(l->data);
    g_list_free(all);
    return found;
  }

  // Runs the main loop until a visible top-level of the given type shows, while `pending` holds
  // (within the hang limit).
  template <class F>
  GtkWidget* waitForWindow(GType type, F&& pending) {
    GtkWidget* found = nullptr;
    waitUntil([&] {
      if (!pending()) return true;
      gtk_main_iteration_do(FALSE);
      return (found = shownWindow(type)) != nullptr;
    });
    return found;
  }

  template <class T>
  void pumpUntilReady(std::future<T>& f) {
    auto until = std::chrono::steady_clock::now() + kHangLimit;
    while (f.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready &&
           std::chrono::steady_clock::now() < until)
      gtk_main_iteration_do(FALSE);
  }
};

}  // namespace plenko::testing

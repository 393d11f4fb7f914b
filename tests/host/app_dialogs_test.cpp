// The app's dialogs as GTK shows them, and the app's hooks when the window layer goes (the test
// run provides Xvfb).
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <functional>
#include <future>
#include <thread>

#include "host/app.h"
#include "host/pickers.h"
#include "platform/error_dialog.h"
#include "platform/shell_gtk.h"
#include "platform/shell_gtk_dialogs.h"
#include "platform/shell_gtk_main.h"
#include "support/gtk_loop.h"

namespace plenko {
namespace {

using testing::GtkDialogs;

bool filterAccepts(GtkFileFilter* filter, const char* name) {
  GtkFileFilterInfo info{};
  info.contains = GtkFileFilterFlags(GTK_FILE_FILTER_DISPLAY_NAME | GTK_FILE_FILTER_FILENAME);
  std::string path = std::string("/tmp/") + name;
  info.filename = path.c_str();
  info.display_name = name;
  return gtk_file_filter_filter(filter, &info);
}

TEST_F(GtkDialogs, PickersOpenWithTheirSettingsAndCancelToTheEmptyText) {
  struct Case {
    PickerSpec dialog;
    GtkFileChooserAction action;
    const char* title;
    const char* accepted;  // a name the filter lets through, "" when there is no filter
    const char* refused;
  } cases[] = {
      {pdfPickerSpec(), GTK_FILE_CHOOSER_ACTION_OPEN, "选择 PDF 文件", "A.PDF", "a.pdf.txt"},
      {imagePickerSpec(), GTK_FILE_CHOOSER_ACTION_OPEN, "选择结尾图片", "end.WebP", "end.tif"},
      {folderPickerSpec(""), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "选择文件夹", "", ""},
      {savePickerSpec(""), GTK_FILE_CHOOSER_ACTION_SAVE, "保存为", "out.MP4", "out.mov"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.title);
    std::future<std::string> answer = std::async(std::launch::async, [&] { return runPicker(c.dialog); });
    GtkWidget* dialog = waitForWindow(GTK_TYPE_FILE_CHOOSER_DIALOG, [&] {
      return answer.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready;
    });
    ASSERT_NE(dialog, nullptr) << "no file chooser showed";
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dialog)), c.title);
    EXPECT_EQ(gtk_file_chooser_get_action(chooser), c.action);
    EXPECT_TRUE(gtk_file_chooser_get_create_folders(chooser));
    EXPECT_FALSE(gtk_file_chooser_get_select_multiple(chooser));
    GSList* filters = gtk_file_chooser_list_filters(chooser);
    if (*c.accepted) {
      ASSERT_EQ(g_slist_length(filters), 1u) << "exactly one filter, no entry for all files";
      auto* filter = GTK_FILE_FILTER(filters->data);
      EXPECT_STREQ(gtk_file_filter_get_name(filter), c.dialog.filterName.c_str());
      EXPECT_TRUE(filterAccepts(filter, c.accepted));
      EXPECT_FALSE(filterAccepts(filter, c.refused));
    } else {
      EXPECT_EQ(g_slist_length(filters), 0u);
    }
    g_slist_free(filters);
    if (c.action == GTK_FILE_CHOOSER_ACTION_SAVE) {
      gchar* name = gtk_file_chooser_get_current_name(chooser);
      EXPECT_STREQ(name, "output.mp4");
      g_free(name);
    }

    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
    pumpUntilReady(answer);
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    EXPECT_EQ(answer.get(), "");
  }
}

// A dialog asked for from another thread while the event loop ends: before its work ran, or
// while it is open. The caller returns at once with the cancelled answer.
TEST_F(GtkDialogs, DialogsAskedForWhileTheLoopEndsReturn) {
  struct Case {
    const char* name;
    std::function<std::string()> ask;  // on the caller's thread; what the caller got
    GType shows;
    const char* answer;
  } cases[] = {
      {"picker", [] { return runPicker(pdfPickerSpec()); }, GTK_TYPE_FILE_CHOOSER_DIALOG, ""},
      {"error box",
       [] {
         showErrorBox("组件错误", "组件错误：下载失败。");
         return std::string("returned");
       },
       GTK_TYPE_MESSAGE_DIALOG, "returned"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Its work is queued, and the loop ends before running it.
    markMainThread();
    std::future<std::string> queued = std::async(std::launch::async, c.ask);
    ASSERT_TRUE(testing::waitUntil(mainWorkQueued));
    setMainLoopEnded();
    ASSERT_EQ(queued.wait_for(testing::kHangLimit), std::future_status::ready) << "the caller still waits";
    EXPECT_EQ(queued.get(), c.answer);

    // Asked for after the end: nothing is queued, the caller returns.
    std::future<std::string> late = std::async(std::launch::async, c.ask);
    ASSERT_EQ(late.wait_for(testing::kHangLimit), std::future_status::ready);
    EXPECT_EQ(late.get(), c.answer);

    // Open when the loop ends: it goes, and the caller returns.
    markMainThread();
    std::future<std::string> open = std::async(std::launch::async, c.ask);
    GtkWidget* shown = waitForWindow(c.shows, [] { return true; });
    ASSERT_NE(shown, nullptr);
    setMainLoopEnded();
    closeOpenDialogs();
    ASSERT_EQ(open.wait_for(testing::kHangLimit), std::future_status::ready) << "the caller still waits";
    EXPECT_EQ(open.get(), c.answer);
    // Taking the dialog down hides it at once.
    for (int i = 0; i < 20; ++i) gtk_main_iteration_do(FALSE);
    EXPECT_EQ(shownWindow(c.shows), nullptr) << "the dialog is still shown";
  }
}

// The end of the loop racing with callers: none is left waiting, whichever comes first.
TEST_F(GtkDialogs, TheLoopsEndRacingWithDialogRequestsLeavesNoCallerWaiting) {
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE(round);
    markMainThread();
    std::future<std::string> picked = std::async(std::launch::async, [] { return runPicker(folderPickerSpec("")); });
    std::future<void> boxed = std::async(std::launch::async, [] { showErrorBox("组件错误", "x"); });
    std::this_thread::sleep_for(std::chrono::microseconds(round * 20));
    setMainLoopEnded();
    closeOpenDialogs();
    ASSERT_EQ(picked.wait_for(testing::kHangLimit), std::future_status::ready);
    ASSERT_EQ(boxed.wait_for(testing::kHangLimit), std::future_status::ready);
    EXPECT_EQ(picked.get(), "");
  }
}

// The window layer's hooks go with it: the app's pickers and the error box then answer at once
// without a dialog, and an event finds nothing of the window.
TEST_F(GtkDialogs, AShellThatGoesTakesItsHooksWithIt) {
  App app;
  ASSERT_NE(Shell::create(app, {.name = "Plenko", .description = ""}), nullptr);  // and gone again
  app.emit("gen-log", Json("after the window"));
  std::future<std::string> picked = std::async(std::launch::async, [&] { return app.pickPDF(); });
  std::future<void> boxed = std::async(std::launch::async, [] { showErrorDialog("组件错误", "x"); });
  GtkWidget* shown = waitForWindow(GTK_TYPE_DIALOG, [&] {
    return picked.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready ||
           boxed.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready;
  });
  if (shown) gtk_dialog_response(GTK_DIALOG(shown), GTK_RESPONSE_CANCEL);  // let the caller go
  EXPECT_EQ(shown, nullptr) << "a dialog showed for a window that is gone";
  pumpUntilReady(picked);
  pumpUntilReady(boxed);
  ASSERT_EQ(picked.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  ASSERT_EQ(boxed.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  EXPECT_EQ(picked.get(), "");
  for (int i = 0; i < 20; ++i) gtk_main_iteration_do(FALSE);
}

}  // namespace
}  // namespace plenko

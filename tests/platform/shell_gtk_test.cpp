// The main-loop queue, the error box and the shell's hold on its host under the real GTK.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/error_dialog.h"
#include "platform/page_host.h"
#include "platform/shell_gtk.h"
#include "platform/shell_gtk_dialogs.h"
#include "platform/shell_gtk_main.h"
#include "support/gtk_loop.h"

namespace plenko {
namespace {

using testing::GtkDialogs;

TEST_F(GtkDialogs, ErrorBoxBlocksTheCallerUntilItIsClosed) {
  std::future<void> shown = std::async(std::launch::async, [] { showErrorBox("组件错误", "组件错误：下载失败。"); });
  GtkWidget* box = waitForWindow(GTK_TYPE_MESSAGE_DIALOG, [] { return true; });
  ASSERT_NE(box, nullptr);
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(box)), "组件错误");
  gchar* text = nullptr;
  GtkMessageType type{};
  g_object_get(box, "text", &text, "message-type", &type, nullptr);
  EXPECT_STREQ(text, "组件错误：下载失败。");
  EXPECT_EQ(type, GTK_MESSAGE_ERROR);
  g_free(text);
  EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(box)));
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  GtkWidget* image = gtk_message_dialog_get_image(GTK_MESSAGE_DIALOG(box));
  G_GNUC_END_IGNORE_DEPRECATIONS
  // Checked without ASSERT: the box must still be closed below, or the caller never returns.
  const gchar* iconName = nullptr;
  if (GTK_IS_IMAGE(image)) gtk_image_get_icon_name(GTK_IMAGE(image), &iconName, nullptr);
  EXPECT_STREQ(iconName, "dialog-error");
  EXPECT_TRUE(image && gtk_widget_get_visible(image));

  // Still open: the caller waits.
  for (int i = 0; i < 20; ++i) gtk_main_iteration_do(FALSE);
  EXPECT_EQ(shown.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);

  gtk_dialog_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
  pumpUntilReady(shown);
  EXPECT_EQ(shown.wait_for(std::chrono::seconds(0)), std::future_status::ready);
}

TEST_F(GtkDialogs, WorkPostedFromOneThreadRunsInOrder) {
  std::vector<int> seen;
  std::promise<void> last;
  std::future<void> done = last.get_future();
  std::thread poster([&] {
    for (int i = 0; i < 500; ++i) postToMain([&seen, i] { seen.push_back(i); });
    postToMain([&last] { last.set_value(); });
  });
  pumpUntilReady(done);
  poster.join();
  ASSERT_EQ(seen.size(), 500u);
  for (int i = 0; i < 500; ++i) ASSERT_EQ(seen[i], i);
}

// Work owns what it carries, move-only values too: whether it runs, is dropped with the queue at
// the loop's end or is refused after it, what it holds is let go, and only work that ran has run.
TEST_F(GtkDialogs, PostedWorkOwnsWhatItCarries) {
  struct Held {
    bool* freed;
    ~Held() { *freed = true; }
  };
  struct Case {
    const char* name;
    bool endBeforePost;  // the loop has ended when the work is posted
    bool endAfterPost;   // the loop ends with the work still queued
    bool posted;
    bool runs;
  } cases[] = {
      {"runs", false, false, true, true},
      {"dropped with the queue", false, true, true, false},
      {"refused", true, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    markMainThread();
    if (c.endBeforePost) setMainLoopEnded();
    bool ran = false, freed = false;
    auto held = std::make_unique<Held>(Held{&freed});
    bool posted = postToMain([&ran, held = std::move(held)] { ran = held != nullptr; });
    EXPECT_EQ(posted, c.posted);
    if (c.endAfterPost) setMainLoopEnded();
    auto until = std::chrono::steady_clock::now() + testing::kHangLimit;
    while (!freed && std::chrono::steady_clock::now() < until) gtk_main_iteration_do(FALSE);
    for (int i = 0; i < 20; ++i) gtk_main_iteration_do(FALSE);
    EXPECT_TRUE(freed) << "what the work held was never let go";
    EXPECT_EQ(ran, c.runs);
  }
}

// Stands in for the host object: records what the window layer does with its hooks.
class RecordingHost : public PageHost {
 public:
  Result<Json> Call(const std::string& name, const Json*) override { return Json(name); }
  void setEventSink(EventSink sink) override { hooks.push_back(sink ? "event sink" : "no event sink"); }
  void setPickerRunner(PickerRunner run) override { hooks.push_back(run ? "picker" : "no picker"); }
  std::vector<std::string> hooks;
};

// The shell binds the host's hooks and the error box while it lives, and unbinds them before it
// goes: nothing of a shell that is gone can be reached through them.
TEST_F(GtkDialogs, TheShellBindsItsHostUntilItGoes) {
  RecordingHost host;
  {
    std::unique_ptr<Shell> shell = Shell::create(host, {.name = "Plenko", .description = ""});
    ASSERT_NE(shell, nullptr);
    EXPECT_EQ(host.hooks, (std::vector<std::string>{"event sink", "picker"}));
  }
  EXPECT_EQ(host.hooks, (std::vector<std::string>{"event sink", "picker", "no event sink", "no picker"}));
  ::testing::internal::CaptureStderr();
  showErrorDialog("组件错误", "窗口已关闭");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "组件错误: 窗口已关闭\n");
}

}  // namespace
}  // namespace plenko

/*
 * Tests the picker commands with the native dialogs replaced by a recording runner. Each test
 * makes an App, installs FakeDialogs so that every dialog request appends its PickerSpec to
 * `shown` and returns a fixed answer, then calls a command and checks both the command's answer
 * and what the dialog would have shown. The cases cover titles and default names, cancelling, an
 * App with no runner, and chosen paths that are not UTF-8, where the new run log lines are checked
 * for the refusal.
 */
#include "host/pickers.h"

#include <gtest/gtest.h>

#include <vector>

#include "host/app.h"
#include "support/runlog_tail.h"

namespace plenko {
namespace {

// Stands in for the native dialogs: records what each would show and answers `answer`.
struct FakeDialogs {
  // The runner captures `this`, so this object must outlive every Call made on the app; each test
  // keeps it in the same scope as its App.
  explicit FakeDialogs(App& app, std::string answer = "") {
    app.setPickerRunner([this, answer](const PickerSpec& s) {
      shown.push_back(s);
      return answer;
    });
  }
  std::vector<PickerSpec> shown;
};

TEST(Pickers, EachCommandShowsItsDialog) {
  // From the expectations: pick_folder shows a string title as given, spaces included, but falls
  // back to "选择文件夹" when the title is only whitespace, not a string, or absent; pick_save proposes
  // "output.mp4" for an empty or null defaultName.
  struct Case {
    const char* command;
    Json args;
    PickerSpec::Kind kind;
    const char* title;
    const char* message;
    const char* filterName;
    const char* patterns;
    const char* proposed;
  } cases[] = {
      {"pick_pdf", Json::object(), PickerSpec::Kind::OpenFile, "选择 PDF 文件", "", "PDF 文件", "*.pdf", ""},
      {"pick_image", Json::object(), PickerSpec::Kind::OpenFile, "选择结尾图片", "", "图片",
       "*.jpg;*.jpeg;*.png;*.bmp;*.gif;*.webp", ""},
      {"pick_folder", Json{{"title", "选择批量目录"}}, PickerSpec::Kind::OpenFolder, "选择批量目录", "", "", "", ""},
      {"pick_folder", Json{{"title", " 留白 "}}, PickerSpec::Kind::OpenFolder, " 留白 ", "", "", "", ""},
      {"pick_folder", Json{{"title", " \t"}}, PickerSpec::Kind::OpenFolder, "选择文件夹", "", "", "", ""},
      {"pick_folder", Json{{"title", 3}}, PickerSpec::Kind::OpenFolder, "选择文件夹", "", "", "", ""},
      {"pick_folder", Json::object(), PickerSpec::Kind::OpenFolder, "选择文件夹", "", "", "", ""},
      {"pick_save", Json{{"defaultName", "报告.mp4"}}, PickerSpec::Kind::Save, "", "保存为", "MP4 视频", "*.mp4",
       "报告.mp4"},
      {"pick_save", Json{{"defaultName", " a.mp4 "}}, PickerSpec::Kind::Save, "", "保存为", "MP4 视频", "*.mp4",
       " a.mp4 "},
      {"pick_save", Json{{"defaultName", ""}}, PickerSpec::Kind::Save, "", "保存为", "MP4 视频", "*.mp4", "output.mp4"},
      {"pick_save", Json{{"defaultName", nullptr}}, PickerSpec::Kind::Save, "", "保存为", "MP4 视频", "*.mp4",
       "output.mp4"},
  };
  for (const auto& c : cases) {
    // A fresh App and FakeDialogs per case, so `shown` holds only this command's dialog, which the
    // size check of 1 relies on.
    App app;
    FakeDialogs dialogs(app, "/chosen/path");
    auto r = app.Call(c.command, &c.args);
    ASSERT_TRUE(r) << c.command;
    EXPECT_EQ(*r, "/chosen/path");
    ASSERT_EQ(dialogs.shown.size(), 1u);
    const PickerSpec& s = dialogs.shown[0];
    SCOPED_TRACE(std::string(c.command) + " " + c.args.dump());
    EXPECT_EQ(s.kind, c.kind);
    EXPECT_EQ(s.title, c.title);
    EXPECT_EQ(s.message, c.message);
    EXPECT_EQ(s.filterName, c.filterName);
    EXPECT_EQ(s.patterns, c.patterns);
    EXPECT_EQ(s.proposedName, c.proposed);
    // Every kind of picker here is expected to allow making new folders.
    EXPECT_TRUE(s.createFolders);
  }
}

TEST(Pickers, CancelAnswersTheEmptyTextNotNull) {
  for (const char* command : {"pick_pdf", "pick_image", "pick_folder", "pick_save"}) {
    App app;
    FakeDialogs dialogs(app, "");
    // With nullptr args each command must still answer, and an empty runner answer (a cancel) must
    // come back as a JSON string.
    auto r = app.Call(command, nullptr);
    ASSERT_TRUE(r) << command;
    EXPECT_TRUE(r->is_string()) << command;
    EXPECT_EQ(*r, "");
  }
  // Without a window there is no dialog: also the empty text.
  App bare;
  auto r = bare.Call("pick_pdf", nullptr);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, "");
}

// A path the page cannot hold as text (not UTF-8) would come back altered and name no file: the
// pickers answer nothing chosen and say why in the run log. UTF-8 paths pass unchanged.
TEST(Pickers, APathThatIsNotUTF8IsNotAnswered) {
  const struct {
    const char* command;
    std::string chosen;
    std::string answer;
  } cases[] = {
      {"pick_pdf", "/home/me/caf\xE9.pdf", ""},
      {"pick_image", "/home/me/\xFF\xFE.png", ""},
      {"pick_folder", "/home/me/caf\xE9", ""},
      {"pick_save", "/home/me/caf\xE9/out.mp4", ""},
      {"pick_pdf", "/home/me/café.pdf", "/home/me/café.pdf"},
      {"pick_folder", "/home/me/曲子", "/home/me/曲子"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.chosen);
    App app;
    FakeDialogs dialogs(app, c.chosen);
    // Made before the call, so added() holds only the lines this command logs.
    testing::RunLogTail log;
    auto r = app.Call(c.command, nullptr);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, c.answer);
    // An empty expected answer marks the refused cases; the log line must appear exactly for
    // those, naming the raw chosen path in strf's %q form.
    const bool refused = c.answer.empty();
    EXPECT_EQ(log.added().find("所选路径不是 UTF-8 文本，无法使用: " + strf("%q", c.chosen)) != std::string::npos, refused)
        << log.added();
  }
}

}  // namespace
}  // namespace plenko

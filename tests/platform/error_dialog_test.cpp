/*
 * Checks that showErrorDialog passes title and text to the presenter while one is set and
 * otherwise writes "title: text" to standard error. Any call whose title or text holds a NUL is
 * dropped in both cases.
 */
#include "platform/error_dialog.h"

#include <gtest/gtest.h>

#include <vector>

namespace plenko {
namespace {

TEST(ErrorDialog, PresenterShowsTitleAndTextButNeverANul) {
  std::vector<std::pair<std::string, std::string>> shown;
  setErrorDialogPresenter([&](const std::string& title, const std::string& text) { shown.emplace_back(title, text); });
  showErrorDialog("组件错误", "组件错误：下载失败。");
  showErrorDialog(std::string("bad\0title", 9), "text");
  showErrorDialog("title", std::string("bad\0text", 8));
  // Cleared so that later calls, and the next test, fall back to standard error.
  setErrorDialogPresenter(nullptr);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].first, "组件错误");
  EXPECT_EQ(shown[0].second, "组件错误：下载失败。");
}

TEST(ErrorDialog, WithoutADisplayItGoesToStandardError) {
  ::testing::internal::CaptureStderr();
  showErrorDialog("组件错误", "无法继续");
  showErrorDialog("x", std::string("a\0b", 3));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "组件错误: 无法继续\n");
}

}  // namespace
}  // namespace plenko

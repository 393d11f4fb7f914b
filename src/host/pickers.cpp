#include "host/pickers.h"

#include "core/util.h"

namespace plenko {
namespace {

// The caller's text unless it is blank; a text that is not blank stays exactly as sent.
std::string orDefault(const std::string& text, std::string_view fallback) {
  return trimSpace(text).empty() ? std::string(fallback) : text;
}

// An open-file dialog with one filter.
PickerSpec openFileSpec(std::string title, std::string filterName, std::string patterns) {
  PickerSpec s;
  s.title = std::move(title);
  s.filterName = std::move(filterName);
  s.patterns = std::move(patterns);
  return s;
}

}  // namespace

PickerSpec pdfPickerSpec() { return openFileSpec("选择 PDF 文件", "PDF 文件", "*.pdf"); }

PickerSpec imagePickerSpec() { return openFileSpec("选择结尾图片", "图片", "*.jpg;*.jpeg;*.png;*.bmp;*.gif;*.webp"); }

PickerSpec folderPickerSpec(const std::string& title) {
  PickerSpec s;
  s.kind = PickerSpec::Kind::OpenFolder;
  s.title = orDefault(title, "选择文件夹");
  return s;
}

PickerSpec savePickerSpec(const std::string& defaultName) {
  PickerSpec s;
  s.kind = PickerSpec::Kind::Save;
  s.message = "保存为";
  s.filterName = "MP4 视频";
  s.patterns = "*.mp4";
  s.proposedName = orDefault(defaultName, "output.mp4");
  return s;
}

}  // namespace plenko

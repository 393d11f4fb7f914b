#include "host/pickers.h"

#include "core/jsonx.h"
#include "core/runlog.h"
#include "core/util.h"
#include "host/app.h"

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

std::string caseFoldGlob(std::string_view pattern) {
  std::string out;
  for (char c : pattern) {
    char lo = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    if (lo >= 'a' && lo <= 'z') {
      out += '[';
      out += lo;
      out += char(lo - 'a' + 'A');
      out += ']';
    } else {
      out += c;
    }
  }
  return out;
}

std::string App::pick(const PickerSpec& dialog) const {
  PickerRunner run = picker.get();
  std::string path = run ? run(dialog) : std::string();
  // The page holds paths as text: one that is not UTF-8 would come back altered and name no file.
  if (validUTF8(path) != path) {
    logf("所选路径不是 UTF-8 文本，无法使用: %q", path);
    return {};
  }
  return path;
}

std::string App::pickPDF() const { return pick(pdfPickerSpec()); }
std::string App::pickImage() const { return pick(imagePickerSpec()); }
std::string App::pickFolder(const std::string& title) const { return pick(folderPickerSpec(title)); }
std::string App::pickSave(const std::string& defaultName) const { return pick(savePickerSpec(defaultName)); }

void App::setPickerRunner(PickerRunner run) { picker.set(std::move(run)); }

}  // namespace plenko

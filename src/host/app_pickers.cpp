// The pick commands: the program's dialogs through the window layer's runner.
#include "core/runlog.h"
#include "core/utf8.h"
#include "host/app.h"
#include "host/pickers.h"

namespace plenko {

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

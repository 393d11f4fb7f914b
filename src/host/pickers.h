#pragma once
// The program's file and folder dialogs: what each of the page's pick commands asks for.
#include <string>

#include "platform/picker.h"

namespace plenko {

PickerSpec pdfPickerSpec();
PickerSpec imagePickerSpec();
PickerSpec folderPickerSpec(const std::string& title);
PickerSpec savePickerSpec(const std::string& defaultName);

}  // namespace plenko

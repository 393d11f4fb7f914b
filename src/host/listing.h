#pragma once
// The batch view's folder listing and the page count of one document.
#include <cstdint>
#include <string>
#include <vector>

#include "core/error.h"

namespace plenko {

// The PDF files directly in a folder (extension ".pdf" in any letter case, folders left out),
// joined with the trimmed folder text and sorted by their bytes. A name that is not UTF-8 is left
// out with a run-log line. A folder that cannot be read answers "open <folder>: <reason>".
Result<std::vector<std::string>> listPDFs(const std::string& dir);

// The page count of one document, its path trimmed; the PDF source's errors unchanged.
Result<int64_t> pdfPageCount(const std::string& path);

}  // namespace plenko

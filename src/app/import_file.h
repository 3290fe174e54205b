#pragma once
// Files the user picks for an import: one regular file, read whole up to a size limit.
#include <string>

#include "common/expected.h"

namespace app {

// Browser exports (icons included) and CSV tables stay far below 64 MB; a larger file is not one
// of them, and reading it whole would only cost memory.
[[nodiscard]] pellmor::Expected<std::string> readImportFile(const std::string& path);

}  // namespace app

#pragma once
// Files the user picks for an import: one regular file, read whole up to a size limit or opened
// to be read piece by piece.
#include <string>

#include "common/expected.h"
#include "platform/files.h"

namespace app {

// Browser exports (icons included) stay far below 64 MB; a larger file is not one
// of them, and reading it whole would only cost memory. Module backups give their own limit.
inline constexpr long long kMaxImportFileBytes = 64LL << 20;
[[nodiscard]] pellmor::Expected<std::string> readImportFile(const std::string& path,
                                                            long long limit = kMaxImportFileBytes);
// The file opened to be read piece by piece, for imports that stop by their own count of records.
[[nodiscard]] pellmor::Expected<platform::FileReader> openImportFile(const std::string& path);

}  // namespace app

#pragma once
// Starting launcher items: directly as a detached program with the cleaned environment, through the
// desktop's opener, or with administrator rights; and showing them in the file manager.
#include <string>
#include <string_view>
#include <vector>

#include "common/expected.h"

namespace launcher {

// Trimmed text split at blanks and tabs outside double quotes; quotes toggle and are dropped;
// nothing is an escape (backslashes stay).
[[nodiscard]] std::vector<std::string> splitArgs(std::string_view text);

// Starts the item's path (resolved beside the executable): "路径为空", "找不到目标: %s". A folder is
// opened by the desktop. Otherwise in its working folder (the given one, else the path's folder):
// as administrator through pkexec, each argument of splitArgs its own argument;
// else what the system runs itself (platform::IsRunnableFile) directly, detached, with
// cleanLaunchEnv, and anything else (a document, a script without the execute bit) by the
// desktop's opener. A program whose working folder is missing is "启动失败 (code 3): <folder>",
// one that cannot be started "启动失败 (code 5): <path>".
[[nodiscard]] pellmor::Status LaunchPortable(const std::string& path, const std::string& args,
                                             const std::string& workDir, bool asAdmin);

// A folder is opened; a file is shown selected in the file manager. "路径为空"; a path that cannot
// be examined gives the system's error.
[[nodiscard]] pellmor::Status OpenPathInExplorer(const std::string& path);

}  // namespace launcher

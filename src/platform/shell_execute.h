#pragma once
// Opening a file the way the desktop would, or starting it with administrator rights.
#include <string>
#include <vector>

#include "common/expected.h"

namespace platform {

// Codes of a failed shellExecute, in the numbering the page's messages have always carried.
inline constexpr int kShellFileNotFound = 2;
inline constexpr int kShellAccessDenied = 5;
inline constexpr int kShellNoAssociation = 31;

// verb "open": the desktop's opener (xdg-open, else gio open) with the file; it takes no
// parameters, so they are not passed. verb "runas": pkexec with the file and the parameters, each
// its own argument (no shell ever reads them). The folder, when it is one, is the working folder.
// Started detached with standard streams on /dev/null and not waited for. Failure:
// "启动失败 (code %d): %s" with one of the codes above and the file.
[[nodiscard]] pellmor::Status shellExecute(const std::string& verb, const std::string& file,
                                           const std::vector<std::string>& params, const std::string& folder);

}  // namespace platform

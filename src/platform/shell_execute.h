#pragma once
// Opening a file the way the desktop would, or starting it with administrator rights.
#include <string>
#include <vector>

#include "common/expected.h"

namespace platform {

// Codes of a failed shellExecute, in the numbering the page's messages have always carried.
inline constexpr int kShellFileNotFound = 2;
inline constexpr int kShellPathNotFound = 3;
inline constexpr int kShellAccessDenied = 5;
inline constexpr int kShellNoAssociation = 31;

// "启动失败 (code %d): %s" with the code and what could not be started or found.
[[nodiscard]] pellmor::Error LaunchFailure(int code, const std::string& what);

// verb "open": the desktop's opener (xdg-open, else gio open) with the file; it takes no
// parameters, so they are not passed. verb "runas": pkexec with the file and the parameters, each
// its own argument (no shell ever reads them), watched until it has handed over to the program or
// ended (at most a minute, time for the password prompt): an exit with 126 (prompt dismissed) or
// 127 (not authorised) is access denied. The folder, when it is one, is the working folder.
// Started detached with standard streams on /dev/null. Failure: "启动失败 (code %d): %s" with one
// of the codes above and the file.
[[nodiscard]] pellmor::Status shellExecute(const std::string& verb, const std::string& file,
                                           const std::vector<std::string>& params, const std::string& folder);

}  // namespace platform

#pragma once
// Where session files go and how the terminal program is found and started on them.
#include <string>
#include <vector>

#include "common/expected.h"

namespace remote {

// "<per-installation folder>/sessions-<instance key>", created (mode 0755) when asked for.
[[nodiscard]] std::string SessionsDir();
// The terminal program's usual install paths inside the user's Wine prefix that exist, in order.
[[nodiscard]] std::vector<std::string> FindXshellCandidates();
// Opens the session file through the desktop's association for its own type when one exists
// (process id 0), else starts the program on it (through wine for a Windows .exe) and answers
// the process id.
[[nodiscard]] pellmor::Expected<int> LaunchXshell(const std::string& xshellPath, const std::string& sessionPath);

}  // namespace remote

#pragma once
// Where session files go and how the terminal program is found and started on them.
#include <string>
#include <string_view>
#include <vector>

#include "common/expected.h"

namespace remote {

// "<per-installation folder>/sessions-<instance key>", created (mode 0755) when asked for.
[[nodiscard]] std::string SessionsDir();
// The terminal program's usual install paths inside the user's Wine prefix that exist, in order.
[[nodiscard]] std::vector<std::string> FindXshellCandidates();

// Wine's default user SID, which a prefix whose user.reg names none uses.
inline constexpr char kDefaultWineSID[] = "S-1-5-21-0-0-0-1000";
// The first "S-1-5-21-a-b-c-d" in the text of a prefix's user.reg, or kDefaultWineSID.
[[nodiscard]] std::string WineSIDFromUserReg(std::string_view text);
// The user SID of the user's Wine prefix (its user.reg; kDefaultWineSID when unreadable).
[[nodiscard]] std::string WinePrefixSID();
// The SID the terminal program decrypts saved passwords with: the Wine prefix's user SID when it
// runs under Wine (a Windows .exe, or the desktop's association through Wine's type for session
// files), else the user's own Linux SID form.
[[nodiscard]] std::string SessionUserSID(const std::string& xshellPath);
// Opens the session file through the desktop's association for its own type when one exists
// (process id 0), else starts the program on it (through wine for a Windows .exe) and answers
// the process id.
[[nodiscard]] pellmor::Expected<int> LaunchXshell(const std::string& xshellPath, const std::string& sessionPath);

}  // namespace remote

#pragma once
// Identity of the computer this process runs on.
#include <string>

#include "common/expected.h"

namespace platform {

// The machine id (/etc/machine-id, trimmed); "" when it cannot be read.
[[nodiscard]] std::string MachineGuid();
// The host name; "" when the system does not give one.
[[nodiscard]] std::string HostName();
// The account name of the user this process runs as, from the password database.
[[nodiscard]] pellmor::Expected<std::string> CurrentUserName();
// The user's security identifier in the usual mapping of Unix users: "S-1-22-1-<uid>".
[[nodiscard]] std::string CurrentUserSID();

}  // namespace platform

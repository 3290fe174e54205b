#pragma once
// Identity of the computer this process runs on.
#include <string>

namespace platform {

// The machine id (/etc/machine-id, trimmed); "" when it cannot be read.
[[nodiscard]] std::string MachineGuid();
// The host name; "" when the system does not give one.
[[nodiscard]] std::string HostName();

}  // namespace platform

#pragma once
// Starting the remote-desktop client (FreeRDP's xfreerdp) for a record.
#include <cstdint>
#include <string>

#include "common/expected.h"
#include "remote/rdp.h"

namespace remote {

// The password goes to the Secret Service for "TERMSRV/<host>" when one runs, and to the client
// on its standard input (never its arguments, environment or a file). Mode "file" with a file
// starts the client on the file; otherwise the default profile is edited and the client gets
// the direct arguments. Both modes pass the resource choices as the client's options. Answers
// the client's process id.
[[nodiscard]] pellmor::Expected<int> LaunchRDP(const std::string& host, const std::string& user,
                                               const std::string& password, int64_t port, const std::string& rdpPath,
                                               const RdpOptions& o);

}  // namespace remote

#pragma once
// Network facilities: a TCP connect that is closed again at once.
#include <chrono>
#include <string>

#include "common/expected.h"

namespace platform {

// Connects over TCP to an address written "host:port" or "[host]:port" (IPv4 or IPv6, as the
// name resolves) and closes the connection at once. The time-out covers name resolution and
// connect. The error texts name the address: "dial tcp <address>: connect: <reason>",
// "dial tcp <address>: i/o timeout", "dial tcp: lookup <host>: <reason>".
[[nodiscard]] pellmor::Status TcpDial(const std::string& address, std::chrono::milliseconds timeout);

}  // namespace platform

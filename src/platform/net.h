#pragma once
// Network facilities: a TCP connect that is closed again at once, and one that reads what the
// server says first.
#include <chrono>
#include <string>

#include "common/expected.h"

namespace platform {

// Connects over TCP to an address written "host:port" or "[host]:port" (IPv4 or IPv6, as the
// name resolves) and closes the connection at once. The time-out covers name resolution and
// connect. The error texts name the address: "dial tcp <address>: connect: <reason>",
// "dial tcp <address>: i/o timeout", "dial tcp: lookup <host>: <reason>".
[[nodiscard]] pellmor::Status TcpDial(const std::string& address, std::chrono::milliseconds timeout);

// Connects like TcpDial and returns the first piece the server sends by itself (a greeting, at
// most max bytes; empty when the server closes first); the connection is then closed.
[[nodiscard]] pellmor::Expected<std::string> TcpFirstBytes(const std::string& address, size_t max,
                                                           std::chrono::milliseconds timeout);

// A TCP port of 127.0.0.1 that nothing listens on at the moment of asking (another program may
// still take it before it is used).
[[nodiscard]] pellmor::Expected<int> FreeLoopbackPort();

// A connection that stays open while the object lives (a probe of what answers behind a port).
class HeldConnection {
 public:
  // Connects like TcpDial.
  [[nodiscard]] static pellmor::Expected<HeldConnection> Open(const std::string& address,
                                                              std::chrono::milliseconds timeout);
  HeldConnection(HeldConnection&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  HeldConnection& operator=(HeldConnection&&) = delete;
  HeldConnection(const HeldConnection&) = delete;
  HeldConnection& operator=(const HeldConnection&) = delete;
  ~HeldConnection();

 private:
  explicit HeldConnection(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace platform

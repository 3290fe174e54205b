#pragma once
// Hands one secret to one program started by us, without putting it on a command line, in an
// environment or in a file: a one-time Unix socket in the runtime folder answers a one-time key
// once, then goes away.
#include <chrono>
#include <string>

#include "common/expected.h"

namespace platform {

struct SecretTicket {
  std::string socketPath;
  // Hex text the client must send first.
  std::string key;
};

// Serves the secret once on a fresh socket (random name, mode 0600) in the runtime folder, to a
// process of this user that sends the key; the socket is removed after that answer or when the
// lifetime passes, whichever comes first.
[[nodiscard]] pellmor::Expected<SecretTicket> ServeSecretOnce(std::string secret, std::chrono::milliseconds lifetime);

// The client side: connects, sends the key and answers what the server sent back.
[[nodiscard]] pellmor::Expected<std::string> FetchSecret(const std::string& socketPath, const std::string& key);

// Asks on the controlling terminal (not standard input, which may be a pipe): writes the prompt
// and reads one line, with echo off unless asked. Fails when there is no terminal.
[[nodiscard]] pellmor::Expected<std::string> ReadFromTerminal(const std::string& prompt, bool echo);

}  // namespace platform

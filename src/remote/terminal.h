#pragma once
// Opening terminal hosts in the user's own terminal emulator with the system's clients: the
// client's argument vector for a record, each terminal's way of running an argument vector, and
// the search for a terminal.
#include <cstdint>
#include <string>
#include <vector>

#include "common/expected.h"

namespace remote {

// What a host record asks of the terminal; type is the normalised record type.
struct TerminalHost {
  std::string type;
  std::string host;
  int64_t port = 0;
  std::string user;
};

// Programs the commands depend on, found by FindClientTools.
struct ClientTools {
  // "picocom", "screen", or "" when neither is installed.
  std::string serial;
  // The user's shell for local sessions.
  std::string shell;
};

[[nodiscard]] ClientTools FindClientTools();

// The client's argument vector, program first. A host or user that a client would read as an
// option (leading "-") or that holds control characters is refused, as are remote-desktop records.
[[nodiscard]] pellmor::Expected<std::vector<std::string>> ClientCommand(const TerminalHost& host,
                                                                        const ClientTools& tools);

// The terminal's arguments that make it run the command as its own argument vector (never
// through a shell), chosen by the terminal's file name.
[[nodiscard]] std::vector<std::string> TerminalArgs(const std::string& terminal,
                                                    const std::vector<std::string>& command);

// The terminals found on PATH: $TERMINAL, x-terminal-emulator, then the common emulators.
[[nodiscard]] std::vector<std::string> DetectTerminals();

// The chosen program when set (it must exist), else the first terminal found.
[[nodiscard]] pellmor::Expected<std::string> FindTerminal(const std::string& chosen);

}  // namespace remote

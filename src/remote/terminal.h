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

// The client's argument vector, program first, the destination after "--". Host, alias and user
// must pass CheckHostName / CheckUserName (so no word of the vector holds a blank or anything a
// shell expands), a serial line must be a character device, and remote-desktop records are refused.
// With the record's ssh alias, ssh and sftp get the alias alone, so the user's configuration
// supplies host, port, user, jump hosts and keys as it does for `ssh <alias>`.
[[nodiscard]] pellmor::Expected<std::vector<std::string>> ClientCommand(const TerminalHost& host,
                                                                        const ClientTools& tools,
                                                                        const std::string& alias = "");

// "COM3" is /dev/ttyS2, a bare name lives in /dev, a path stays as it is.
[[nodiscard]] std::string SerialDevicePath(std::string host);

// The terminal's arguments that make it run the command, chosen by the terminal's file name (a
// link such as x-terminal-emulator is followed to the program it names). Known terminals get the
// form that hands the vector on unchanged; any other terminal gets "-e" followed by the words,
// and since some (qterminal, older lxterminal) join those words and split them again, or give
// them to a shell, every word must then be plain: otherwise the start is refused.
[[nodiscard]] pellmor::Expected<std::vector<std::string>> TerminalArgs(const std::string& terminal,
                                                                       const std::vector<std::string>& command);

// The terminals found on PATH: $TERMINAL, x-terminal-emulator, then the common emulators.
[[nodiscard]] std::vector<std::string> DetectTerminals();

// The chosen program when set (it must exist), else the first terminal found.
[[nodiscard]] pellmor::Expected<std::string> FindTerminal(const std::string& chosen);

}  // namespace remote

#pragma once
// The askpass helper role of the executable: ssh and sftp run it (SSH_ASKPASS) with their prompt
// as the one argument; it fetches the saved password once over the one-time channel the main
// process opened, and asks on the terminal for anything else.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "common/expected.h"

namespace app {

// The variables that make ssh ask the helper: the channel's socket and key and the user and host
// whose password prompt it answers, never the password.
[[nodiscard]] std::vector<std::string> AskpassEnvironment(const std::string& exe, const std::string& socketPath,
                                                          const std::string& key, const std::string& user,
                                                          const std::string& host);

// AskpassEnvironment for a saved password, served once over a channel open for `lifetime`. An
// empty user is the one ssh logs in as by default (this one); the host must pass CheckHostName.
[[nodiscard]] pellmor::Expected<std::vector<std::string>> SavedPasswordEnvironment(const std::string& password,
                                                                                   std::string user,
                                                                                   const std::string& host,
                                                                                   std::chrono::milliseconds lifetime);

// When this process was started as the helper (the channel's variable is set and ssh passed its
// prompt, or "--askpass PROMPT"), does the helper's work and answers the exit status; otherwise
// nothing. Runs before anything else of the program starts.
[[nodiscard]] std::optional<int> RunAskpassIfAsked(int argc, char** argv);

// Only OpenSSH's own password prompt for that user and host ("user@host's password: ", the host
// in any case) gets the saved password: host-key questions, pass phrases, a jump host's or a
// server's own prompts do not.
[[nodiscard]] bool IsPasswordPrompt(const std::string& prompt, const std::string& user, const std::string& host);

}  // namespace app

#pragma once
// The askpass helper role of the executable: ssh and sftp run it (SSH_ASKPASS) with their prompt
// as the one argument; it fetches the saved password once over the one-time channel the main
// process opened, and asks on the terminal for anything else.
#include <optional>
#include <string>
#include <vector>

namespace app {

// The variables that make ssh ask the helper: only the channel's socket and key, never the
// password.
[[nodiscard]] std::vector<std::string> AskpassEnvironment(const std::string& exe, const std::string& socketPath,
                                                          const std::string& key);

// When this process was started as the helper (the channel's variable is set and ssh passed its
// prompt, or "--askpass PROMPT"), does the helper's work and answers the exit status; otherwise
// nothing. Runs before anything else of the program starts.
[[nodiscard]] std::optional<int> RunAskpassIfAsked(int argc, char** argv);

// Password prompts get the saved password; host-key questions and pass phrases do not.
[[nodiscard]] bool IsPasswordPrompt(const std::string& prompt);

}  // namespace app

#include "app/askpass.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/text.h"
#include "platform/secret_channel.h"

namespace app {

namespace {
constexpr char kSocketVar[] = "PELLMOR_ASKPASS_SOCKET";
constexpr char kKeyVar[] = "PELLMOR_ASKPASS_KEY";

int Answer(std::string text) {
  text += '\n';
  bool ok = std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0;
  for (char& c : text) c = 0;
  return ok ? 0 : 1;
}
}  // namespace

std::vector<std::string> AskpassEnvironment(const std::string& exe, const std::string& socketPath,
                                            const std::string& key) {
  return {"SSH_ASKPASS=" + exe, "SSH_ASKPASS_REQUIRE=force", std::string(kSocketVar) + "=" + socketPath,
          std::string(kKeyVar) + "=" + key};
}

bool IsPasswordPrompt(const std::string& prompt) {
  std::string p = pellmor::ToLowerAscii(prompt);
  return p.find("password") != std::string::npos && p.find("passphrase") == std::string::npos;
}

std::optional<int> RunAskpassIfAsked(int argc, char** argv) {
  bool explicitSwitch = argc >= 2 && std::strcmp(argv[1], "--askpass") == 0;
  const char* socket = std::getenv(kSocketVar);
  const char* key = std::getenv(kKeyVar);
  bool fromSsh = socket && *socket && argc == 2 && argv[1][0] != '-';
  if (!explicitSwitch && !fromSsh) return std::nullopt;
  std::string prompt = explicitSwitch ? (argc >= 3 ? argv[2] : "") : argv[1];
  if (IsPasswordPrompt(prompt) && socket && *socket && key && *key) {
    if (auto secret = platform::FetchSecret(socket, key)) return Answer(std::move(*secret));
  }
  // The channel is used up (a wrong saved password) or the question is another one: the user
  // answers in the terminal that runs ssh.
  bool echo = prompt.find("yes/no") != std::string::npos;
  auto typed = platform::ReadFromTerminal(prompt, echo);
  if (!typed) return 1;
  return Answer(std::move(*typed));
}

}  // namespace app

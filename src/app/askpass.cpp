#include "app/askpass.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "common/text.h"
#include "platform/files.h"
#include "platform/machine.h"
#include "platform/secret_channel.h"
#include "remote/host_names.h"

namespace app {

namespace {
constexpr char kSocketVar[] = "PELLMOR_ASKPASS_SOCKET";
constexpr char kKeyVar[] = "PELLMOR_ASKPASS_KEY";
constexpr char kUserVar[] = "PELLMOR_ASKPASS_USER";
constexpr char kHostVar[] = "PELLMOR_ASKPASS_HOST";

// Older clients cut the user to 30 and the host to 128 bytes in the prompt.
bool SamePrompt(const std::string& prompt, std::string_view user, std::string_view host) {
  const std::string_view tail = "'s password: ";
  std::string_view p = prompt;
  if (p.size() < user.size() + 1 + tail.size() || p.substr(0, user.size()) != user || p[user.size()] != '@' ||
      p.substr(p.size() - tail.size()) != tail)
    return false;
  return pellmor::EqualsIgnoreCaseAscii(p.substr(user.size() + 1, p.size() - user.size() - 1 - tail.size()), host);
}

int Answer(std::string text) {
  text += '\n';
  bool ok = std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0;
  for (char& c : text) c = 0;
  return ok ? 0 : 1;
}
}  // namespace

std::vector<std::string> AskpassEnvironment(const std::string& exe, const std::string& socketPath,
                                            const std::string& key, const std::string& user, const std::string& host) {
  return {"SSH_ASKPASS=" + exe,
          "SSH_ASKPASS_REQUIRE=force",
          std::string(kSocketVar) + "=" + socketPath,
          std::string(kKeyVar) + "=" + key,
          std::string(kUserVar) + "=" + user,
          std::string(kHostVar) + "=" + host};
}

pellmor::Expected<std::vector<std::string>> SavedPasswordEnvironment(const std::string& password, std::string user,
                                                                     const std::string& host,
                                                                     std::chrono::milliseconds lifetime) {
  // ssh asks for the password of the user it logs in as: with none given, this one's name.
  if (user.empty()) user = platform::CurrentUserName().value_or("");
  auto checked = remote::CheckHostName(host);
  if (!checked) return tl::unexpected(checked.error());
  auto ticket = platform::ServeSecretOnce(password, lifetime);
  if (!ticket) return tl::unexpected(ticket.error());
  return AskpassEnvironment(platform::ExePath(), ticket->socketPath, ticket->key, user,
                            pellmor::ToLowerAscii(*checked));
}

bool IsPasswordPrompt(const std::string& prompt, const std::string& user, const std::string& host) {
  if (user.empty() || host.empty()) return false;
  std::string_view u = user, h = host;
  return SamePrompt(prompt, u, h) || SamePrompt(prompt, u.substr(0, 30), h.substr(0, 128));
}

std::optional<int> RunAskpassIfAsked(int argc, char** argv) {
  bool explicitSwitch = argc >= 2 && std::strcmp(argv[1], "--askpass") == 0;
  const char* socket = std::getenv(kSocketVar);
  const char* key = std::getenv(kKeyVar);
  bool fromSsh = socket && *socket && argc == 2 && argv[1][0] != '-';
  if (!explicitSwitch && !fromSsh) return std::nullopt;
  std::string prompt = explicitSwitch ? (argc >= 3 ? argv[2] : "") : argv[1];
  const char* user = std::getenv(kUserVar);
  const char* host = std::getenv(kHostVar);
  if (socket && *socket && key && *key && user && host && IsPasswordPrompt(prompt, user, host)) {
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

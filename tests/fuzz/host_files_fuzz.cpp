// Host files of other tools come from other machines; every reader must finish on anything. The
// first byte picks the reader, so the five share one target.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "remote/host_names.h"
#include "remote/import/hosts.h"

namespace {

void check(const remote::Expected<remote::Parsed>& p) {
  if (!p) {
    if (p.error().message.empty()) __builtin_trap();
    return;
  }
  for (const auto& h : p->hosts) {
    if (h.Type.empty() || h.Port < 0 || h.Port > 65535) __builtin_trap();
    // Nothing without an address may reach the store; only a local shell has none.
    if (h.Type != "local" && h.Host.find_first_not_of(" \t\r\n") == std::string::npos) __builtin_trap();
    // A host the command-line check lets through holds nothing a terminal or shell would split.
    if (auto bare = remote::CheckHostName(h.Host);
        bare &&
        (bare->empty() || bare->front() == '-' || bare->find_first_of(" \t\r\n'\"$`;&|<>()\\") != std::string::npos))
      __builtin_trap();
    (void)remote::CheckUserName(h.Username);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 5) {
    case 0: {
      // Every Include names the input itself again, under the pattern as its path: the same pattern
      // twice is a cycle, new ones nest until the depth and count bounds stop them.
      remote::IncludeLoader load = [input](const std::string& pattern) {
        return remote::Expected<std::vector<remote::IncludedFile>>(
            std::vector<remote::IncludedFile>{{pattern, std::string(input)}});
      };
      check(remote::parseSSHConfig(input, "config", load));
      break;
    }
    case 1:
      check(remote::parseRemmina(input, "fuzz.remmina"));
      break;
    case 2:
      check(remote::parseMobaXterm(input));
      break;
    case 3:
      check(remote::parseMRemoteNG(input, "pw"));
      break;
    default:
      check(remote::parseXsh(input, "fuzz", "", "master"));
      break;
  }
  return 0;
}

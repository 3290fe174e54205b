/*
 * Stores a secret by running secret-tool twice, first to clear the target's old entry and then to
 * store the new one.
 */
#include "platform/credentials.h"

#include <cstdlib>

#include "platform/process.h"

namespace platform {

namespace {
// Passed to each run separately, not shared between the two.
constexpr std::chrono::seconds kToolLimit{10};
}

pellmor::Expected<bool> StoreCredential(const std::string& target, const std::string& user, const std::string& secret) {
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  // An empty bus address counts as unset, and this test precedes both runs, so false means nothing
  // was cleared either.
  if (!bus || !*bus || !OnPath("secret-tool")) return false;
  // "--" ends the options: a user name or host never reads as one.
  (void)RunForOutput("secret-tool", {"clear", "--", "target", target}, kToolLimit);
  auto stored = RunForOutput("secret-tool", {"store", "--label=" + target, "--", "target", target, "user", user},
                             kToolLimit, secret);
  if (!stored) return tl::unexpected(stored.error());
  return true;
}

}  // namespace platform

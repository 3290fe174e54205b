#pragma once
// The desktop's credential store: the Secret Service, through libsecret's secret-tool.
#include <string>

#include "common/expected.h"

namespace platform {

// Replaces the stored secret of a target (deleted first, a failure there ignored) with the user
// name and secret; the secret travels on the tool's standard input. False when no Secret
// Service can be reached (no session bus, or the tool is missing): nothing was stored. A service
// that refuses is an error with its text.
[[nodiscard]] pellmor::Expected<bool> StoreCredential(const std::string& target, const std::string& user,
                                                      const std::string& secret);

}  // namespace platform

#pragma once
// The per-installation cache folder and the key that keeps two copies of the program apart.
#include <string>

namespace platform {

// "<user cache folder>/Pellmor", or "<temp folder>/Pellmor" when no cache folder is known;
// created if missing (a failure surfaces when a file is written there). Only its owner may enter
// it (0700): its files name every launcher item with its arguments.
[[nodiscard]] std::string SnapshotDir();
// First 8 bytes of SHA-1 over the cleaned executable folder, as 16 lower-case hex digits.
[[nodiscard]] std::string InstanceKey();
// The key for a given folder (the same rule, for tests and for the launcher's own use).
[[nodiscard]] std::string InstanceKeyFor(const std::string& exeDir);

}  // namespace platform

#pragma once
#include <string>

namespace platform {

// n bytes from the kernel's secure random source.
[[nodiscard]] std::string SecureRandomBytes(size_t n);

}  // namespace platform

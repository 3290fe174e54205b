#pragma once
// Normal forms of the settings whose stored text is one of a few words.
#include <string>
#include <string_view>

namespace store {

// "light", "dark", "modern" or "modern-dark"; unknown words read as "light".
[[nodiscard]] std::string NormalizeTheme(std::string_view theme);
// "file" or "legacy"; unknown words read as "legacy".
[[nodiscard]] std::string NormalizeRdpLaunchMode(std::string_view mode);

}  // namespace store

#pragma once
// UTF-16 text as written by Windows tools and file formats.
#include <string>
#include <string_view>

namespace pellmor {

// UTF-16 (no byte-order mark) to UTF-8; an unpaired surrogate becomes U+FFFD, an odd last byte is dropped.
[[nodiscard]] std::string Utf16ToUtf8(std::string_view bytes, bool bigEndian);

}  // namespace pellmor

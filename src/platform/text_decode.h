#pragma once
// Legacy Chinese text encodings to UTF-8, and UTF-8 validation.
#include <string>
#include <string_view>

#include "common/expected.h"

namespace platform {

// Strict conversions: any byte sequence that is not valid in the source encoding (including a
// sequence cut off at the end) fails with an error instead of being replaced.
[[nodiscard]] pellmor::Expected<std::string> DecodeGBK(std::string_view bytes);
[[nodiscard]] pellmor::Expected<std::string> DecodeGB18030(std::string_view bytes);

// Well-formed UTF-8: no stray continuation bytes, no overlong forms, no surrogates, nothing above
// U+10FFFF, no sequence cut off at the end.
[[nodiscard]] bool IsValidUTF8(std::string_view text);

}  // namespace platform

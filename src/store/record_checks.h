#pragma once
// Checks of what a user typed into a record's form, before the record is saved. Imports and
// restores keep what their files hold; these guard the page's save methods.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/expected.h"

namespace store {

// Longest name (or title) a record takes, in characters.
inline constexpr size_t kMaxNameChars = 200;

// "名称过长（最多 200 个字符）" when the name has more characters than kMaxNameChars.
[[nodiscard]] pellmor::Status CheckRecordName(std::string_view name);
// A typed port: 0 stands for the type's default, anything else must be 1–65535.
[[nodiscard]] pellmor::Status CheckPort(int64_t port);

}  // namespace store

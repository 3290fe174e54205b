#pragma once
// Key-value settings of the store.
#include <string>

#include "common/expected.h"
#include "store/db.h"

namespace store {

// The stored value, or the fallback when the row is missing or the query fails.
[[nodiscard]] std::string GetSetting(DB& db, const std::string& key, const std::string& fallback);
// Writes only when the value differs from the stored one (a missing row reads as "").
[[nodiscard]] Status SetSetting(DB& db, const std::string& key, const std::string& value);
[[nodiscard]] Status DeleteSetting(DB& db, const std::string& key);
[[nodiscard]] std::string GetTheme(DB& db);
[[nodiscard]] bool HasAppPassword(DB& db);

}  // namespace store

#pragma once
// Database error texts turned into what the user reads: known conditions become one Chinese
// sentence, Chinese text in legacy encodings is repaired.
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace dbquery {

// FreeTDS's words when the server drops the connection during the pre-login, as SQL Server 2000
// and 2005 do when asked for a newer protocol than they speak.
[[nodiscard]] bool isFreeTDSPreloginErr(std::string_view text);
// The sentence for a known condition of the error text, first match of a fixed table.
[[nodiscard]] std::optional<std::string> knownSQLStateMsg(std::string_view text);
[[nodiscard]] std::string fixErrMsg(std::string_view text);
// Whether the lower-cased error text holds any of the (lower-case) words.
[[nodiscard]] bool containsAnyAscii(std::string_view lower, std::initializer_list<std::string_view> words);

}  // namespace dbquery

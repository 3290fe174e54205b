#pragma once
// Small text helpers shared by every module.
#include <initializer_list>
#include <string>
#include <string_view>

namespace pellmor {

// Trims Unicode-agnostic ASCII white space (blank, tab, CR, LF, VT, FF) from both ends.
[[nodiscard]] std::string Trim(std::string_view s);
// ASCII lower-casing; bytes of multi-byte UTF-8 sequences are left alone.
[[nodiscard]] std::string ToLowerAscii(std::string_view s);
[[nodiscard]] std::string ToUpperAscii(std::string_view s);
[[nodiscard]] bool EqualsIgnoreCaseAscii(std::string_view a, std::string_view b);
[[nodiscard]] bool StartsWith(std::string_view s, std::string_view prefix);
[[nodiscard]] bool EndsWith(std::string_view s, std::string_view tail);
[[nodiscard]] bool Contains(std::string_view s, std::string_view part);
[[nodiscard]] bool OneOf(std::string_view s, std::initializer_list<std::string_view> list);
// The longest prefix of at most maxBytes bytes that does not split a UTF-8 sequence.
[[nodiscard]] std::string CutUtf8(std::string_view s, size_t maxBytes);
// A string value of a GLib key file (desktop entries, Remmina files): \s \n \t \r \\ undone; an
// unknown escape is kept as it stands, as GLib does.
[[nodiscard]] std::string UnescapeKeyFileValue(std::string_view v);

// Local time as "YYYY-MM-DD hh:mm:ss", the stamp written into every record's updatedAt.
[[nodiscard]] std::string NowStamp();

}  // namespace pellmor

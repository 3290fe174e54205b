#pragma once
// Repairs of Chinese text that reached the program as GBK bytes or as Latin-1 characters (old
// servers and ODBC drivers), shared by error messages and cell texts.
#include <optional>
#include <string>
#include <string_view>

namespace dbquery {

// The GBK reading of bytes (GB18030 when GBK fails or gives nothing), accepted only when the
// result is valid UTF-8 without U+FFFD; nothing for empty input.
[[nodiscard]] std::optional<std::string> tryGBK(std::string_view bytes);
// The text holds U+FFFD or is not valid UTF-8.
[[nodiscard]] bool needsEncodingFix(std::string_view text);
// When every character (read as UTF-8, an invalid byte counting as U+FFFD) is below U+0100, the
// byte string of those character codes.
[[nodiscard]] std::optional<std::string> latin1Bytes(std::string_view text);
// GBK decoding that turns every undecodable byte into U+FFFD.
[[nodiscard]] std::string ensureUTF8String(std::string_view bytes);
// Drops U+FFFD and invalid bytes and collapses runs of white space into single blanks.
[[nodiscard]] std::string dropInvalidAndCollapse(std::string_view text);

}  // namespace dbquery

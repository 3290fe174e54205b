#pragma once
// Repairs of Chinese text that reached the program as GBK bytes (old servers and ODBC drivers),
// shared by error messages and cell texts.
#include <optional>
#include <string>
#include <string_view>

namespace dbquery {

// The GBK reading of bytes (GB18030 when GBK fails or gives nothing), accepted only when the
// result is valid UTF-8 without U+FFFD; nothing for empty input.
[[nodiscard]] std::optional<std::string> tryGBK(std::string_view bytes);
// The text holds U+FFFD or is not valid UTF-8.
[[nodiscard]] bool needsEncodingFix(std::string_view text);
// The text of bytes from a connection in Latin-1 (a server too old for UTF-8, whose columns hold
// whatever its clients wrote, often GBK): bytes valid as UTF-8 stay as they are, bytes that are
// not but are valid GBK are read as GBK, anything else as Latin-1 characters.
[[nodiscard]] std::string latin1ConnectionText(std::string_view bytes);
// GBK decoding that turns every undecodable byte into U+FFFD.
[[nodiscard]] std::string ensureUTF8String(std::string_view bytes);
// Drops U+FFFD and invalid bytes and collapses runs of white space into single blanks.
[[nodiscard]] std::string dropInvalidAndCollapse(std::string_view text);

}  // namespace dbquery

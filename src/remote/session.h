#pragma once
// Session files of the terminal program (.xsh) and the encrypted password field they carry.
#include <cstdint>
#include <string>
#include <string_view>

#include "common/expected.h"

namespace remote {

using pellmor::Expected;

// Trimmed and upper-cased: "SSH", "SFTP", "TELNET", "RLOGIN", "SERIAL", "LOCAL"; else "SSH".
[[nodiscard]] std::string NormalizeProtocol(std::string_view protocol);
// 22, 23, 513, or 0 for SERIAL and LOCAL (the protocol already normalised).
[[nodiscard]] int64_t DefaultPort(std::string_view protocol);
// The nine characters Windows forbids in file names (and NUL) become "_"; trimmed; "" is
// "session". Never holds a path separator.
[[nodiscard]] std::string sanitizeFileName(std::string_view name);
// The file name (without extension) of one record's session or remote-desktop file: its sanitised
// name and its id, so two records never share a file (an unnamed pair would otherwise both write
// "session", and the client started for one could read the other's host).
[[nodiscard]] std::string RecordFileStem(int64_t id, std::string_view name);
// A value of a session or remote-desktop file without its line breaks, which would add settings
// of their own.
[[nodiscard]] std::string OneLine(std::string_view value);

// The file content: sections and keys in the terminal program's order, LF line ends. Values are
// written on one line: line breaks inside them are dropped so a value cannot add keys.
[[nodiscard]] std::string buildXSH(const std::string& protocol, const std::string& host, int64_t port,
                                   const std::string& user, const std::string& encryptedPassword);

// SHA-256 of the master password, or of the user name followed by the user's SID when there is
// no master password (the SID of the system the terminal program runs in: SessionUserSID).
[[nodiscard]] Expected<std::string> deriveKey(const std::string& masterPassword, const std::string& userSID);
// Base64(RC4(key, password) | SHA-256(password)).
[[nodiscard]] Expected<std::string> encryptRC4WithChecksum(const std::string& key, const std::string& password);
// The password of such a field, or an error when the key does not open it (the checksum tells).
[[nodiscard]] Expected<std::string> decryptRC4WithChecksum(const std::string& key, std::string_view field);
[[nodiscard]] Expected<std::string> EncryptPasswordForV6(const std::string& password, const std::string& masterPassword,
                                                         const std::string& userSID);

// Writes "<folder>/<sanitised stem>.xsh" (mode 0600: it holds the encrypted password) and answers
// its path. The protocol is normalised, a port ≤ 0 is the protocol's default; SERIAL writes
// "COM1" for an empty host and port 0, LOCAL an empty host and port 0. The password is sealed for
// userSID (see deriveKey).
[[nodiscard]] Expected<std::string> WriteSessionFile(const std::string& folder, const std::string& stem,
                                                     const std::string& host, int64_t port, const std::string& user,
                                                     const std::string& password, const std::string& masterPassword,
                                                     const std::string& protocol, const std::string& userSID);

}  // namespace remote

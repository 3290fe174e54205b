#pragma once
// The user's default remote-desktop profile (Default.rdp in the Documents folder), which the
// client reads for every start without a file: the resource choices of a record are written
// into it line by line before a start with direct arguments.
#include <string>
#include <string_view>
#include <vector>

#include "remote/rdp.h"

namespace remote {

// "<Documents>/Default.rdp"; "" when no home folder is known.
[[nodiscard]] std::string defaultRdpPath();

// Bytes as the profile may be stored (UTF-16 with either mark, UTF-16LE without mark, UTF-8)
// to UTF-8 text.
[[nodiscard]] std::string decodeRdpBytes(std::string_view bytes);
// A trailing odd byte is ignored; unpaired surrogates become U+FFFD.
[[nodiscard]] std::string decodeUTF16LE(std::string_view bytes);
// Normalised lines, UTF-16LE with the mark FF FE.
[[nodiscard]] std::string encodeRdpUTF16(std::string_view text);
// Looks like a profile: no NUL, no U+FFFD (or invalid UTF-8), more than 10 text characters and
// at least one ":i:" or ":s:".
[[nodiscard]] bool rdpTextSane(std::string_view text);
// CR LF and lone CR become LF, NULs go, then split at LF; "" gives one empty line.
[[nodiscard]] std::vector<std::string> splitRdpLines(std::string_view text);
// Replaces the first line starting with key (trimmed, any letter case) by key + value, or
// appends it; lines joined with CR LF, no final line break.
[[nodiscard]] std::string upsertRdpLine(std::string_view text, std::string_view key, std::string_view value);
// Lines without trailing blanks, empty lines dropped, each ended by CR LF.
[[nodiscard]] std::string normalizeRdpNewlines(std::string_view text);
// The 29-line profile that replaces a missing, empty or unreadable one.
[[nodiscard]] std::string minimalDefaultRdp();

// The profile text with the twelve lines of the options applied (the window position from
// `placement`, used for window mode).
[[nodiscard]] std::string defaultRdpWithResources(std::string_view current, const RdpOptions& o,
                                                  const RdpPlacement& placement);
// Edits the profile at `path`; best effort, nothing is reported.
void applyDefaultRdpResources(const std::string& path, const RdpOptions& o);
void applyDefaultRdpResources(const RdpOptions& o);

}  // namespace remote

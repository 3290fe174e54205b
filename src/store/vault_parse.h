#pragma once
// Readers of the files that fill the vault: browser bookmark files (HTML) and browser password
// exports (CSV). Pure functions over the file's bytes; saving the results is up to the caller.
#include <string>
#include <string_view>
#include <vector>

namespace store {

// Text as the program keeps it: valid UTF-8 without U+FFFD is returned unchanged; otherwise the
// GBK reading, else the GB18030 reading (each only when it succeeds and is not empty), else the
// bytes unchanged.
[[nodiscard]] std::string decodeMaybeGBK(std::string_view bytes);

// ---- Bookmark files ----

struct ParsedBookmark {
  std::string title;  // the link text, or the URL when the text is empty
  std::string url;
  std::string group;  // folder path "B / A", or "默认" outside any named folder
};

// Longest group path kept, in bytes (cut at a character boundary): room for real trees (some
// hundred levels of Chinese folder names), while paths of absurd depth, which would be copied
// into every bookmark below them, are cut.
inline constexpr size_t kMaxBookmarkGroupBytes = 4096;

// One pass of entity decoding: &amp; &lt; &gt; &quot; &#39; &apos; &nbsp; (the last to a blank).
// Other entities stay as written.
[[nodiscard]] std::string htmlUnescape(std::string_view s);
// Entities decoded, tags removed, runs of white space collapsed to one blank, trimmed.
[[nodiscard]] std::string cleanBookmarkText(std::string_view s);
// The trimmed non-blank folder names joined by " / " from outermost to innermost; "默认" when none.
[[nodiscard]] std::string bookmarkGroupFromStack(const std::vector<std::string>& stack);
// Every usable link of a bookmark file, in document order. A leading UTF-8 byte-order mark is
// dropped and the text decoded with decodeMaybeGBK. Links to "javascript:" and "place:" and
// links without an address are left out. Runs in time linear in the size of the file.
[[nodiscard]] std::vector<ParsedBookmark> parseBookmarksHTML(std::string_view fileBytes);

// ---- Password exports ----

struct ParsedPassword {
  std::string title;  // the name column, or the URL when the name is empty (may still be empty)
  std::string url;
  std::string username;
  std::string password;
};

// Lower-cased, trimmed, outer quotes stripped, then the known synonyms mapped to "name",
// "password", "url" or "username".
[[nodiscard]] std::string normCSVHeader(std::string_view cell);
// Every record of a password CSV that has a URL, user name or password, in file order. The
// bytes are decoded with decodeMaybeGBK and a leading byte-order mark removed; a first record
// naming a url or password column is a header, otherwise the columns are name, url, username,
// password. Lenient CSV: quoted fields may span lines, "" is a quote, a stray quote is taken
// literally, CRLF line ends, empty lines skipped. Memory stays proportional to the result.
[[nodiscard]] std::vector<ParsedPassword> parsePasswordsCSV(std::string_view fileBytes);

}  // namespace store

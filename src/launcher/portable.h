#pragma once
// Portable paths: items inside the program folder are stored relative to it and resolved against
// wherever the program runs from, so a moved copy of the folder keeps its items.
#include <string>
#include <string_view>

namespace launcher {

// The title of an item nobody named.
inline constexpr std::string_view kPlaceholderTitle = "未命名";

// The folder of the running executable; the working folder when that is unknown.
[[nodiscard]] std::string ExeDir();

// Trimmed; "" stays "". An absolute path is cleaned; a relative one is joined to base and cleaned.
[[nodiscard]] std::string ResolveBeside(const std::string& base, const std::string& path);
[[nodiscard]] std::string ResolveBesideExe(const std::string& path);

// Trimmed and cleaned; a path inside base becomes relative to it ("." for base itself); any other
// path (outside base, or not absolute) stays as cleaned.
[[nodiscard]] std::string RelTo(const std::string& base, const std::string& path);
[[nodiscard]] std::string RelToExe(const std::string& path);

// The last element of the path resolved beside the executable, without its last extension; the
// whole element when nothing would remain (".profile").
[[nodiscard]] std::string SuggestTitleFromPath(const std::string& path);

}  // namespace launcher

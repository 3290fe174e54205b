#pragma once
// Icons of launcher items: a path (program, script, document, folder, shortcut or desktop entry),
// optionally with an icon location ("file,index"), becomes the best PNG data URL found, or "".
// Candidates, sizes and indices are tried in a fixed order and weak icons (mostly white and grey)
// are passed over. On this system an icon comes from the file itself (icon groups of .exe, .dll
// and .icl files, .ico, PNG and GIF files, a desktop entry's Icon=), from a named icon of the icon
// themes, or from the themed icon of the file's MIME type.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace launcher {

// Sizes tried, in order.
inline constexpr uint32_t kIconSizes[] = {48, 64, 128, 256, 32};
// Files read for icons (executables, sibling files, embedded GIF scans) are read up to this size;
// larger ones give no icon of their own.
inline constexpr size_t kMaxIconSourceBytes = 64u << 20;
// Start of the temporary copy's file name.
inline constexpr std::string_view kIconTempPrefix = "pm_icon_extract";

[[nodiscard]] std::string FileIconDataURLEx(const std::string& path, const std::string& location);

// "" when the bytes are empty or weak, else the PNG as a data URL.
[[nodiscard]] std::string strongIconDataURL(std::string_view png);
// The script host whose icon a script takes: cmd.exe, powershell.exe or wscript.exe in the
// Windows folder ($SystemRoot, else the Wine prefix's drive_c/windows); "" for other files.
[[nodiscard]] std::string preferHostIconPath(const std::string& path);
// The files to ask for an icon of path, in order: a shortcut's icon location and target, the path,
// then .ico files and the .dll of the same name beside it.
[[nodiscard]] std::vector<std::string> iconCandidatePaths(const std::string& path);
[[nodiscard]] std::string iconPathFromLocation(std::string_view location);
[[nodiscard]] uint32_t iconIndexFromLocation(std::string_view location);
// The icon of one file at one size, normalised and not weak: for an index other than 0 the icon
// group of that index alone; for 0 its own icon or its type's, then icon groups 0 to 5.
[[nodiscard]] std::string extractShellIconPNG(const std::string& path, uint32_t index, uint32_t size);
// extractShellIconPNG, then the temporary copy when that found nothing for a non-ASCII path.
[[nodiscard]] std::string tryShellIconPNG(const std::string& path, uint32_t index, uint32_t size);
[[nodiscard]] std::string extractIconViaTempCopy(const std::string& path, uint32_t index, uint32_t size);
// "<temp folder>/pm_icon_extract_<random>" + the source's extension (".bin" without one).
[[nodiscard]] std::string iconTempCopyName(const std::string& source);
[[nodiscard]] std::vector<std::string> siblingIconSources(const std::string& path);
[[nodiscard]] std::string extractEmbeddedGIFIcon(const std::string& path);
// Candidates of one file handed to the GIF decoder at most: a file of nothing but "GIF89a" costs
// no more than a file with a few pictures in it.
inline constexpr size_t kMaxEmbeddedGIFDecodes = 64;
struct EmbeddedGIFScan {
  std::string png;     // the best picture, "" when none
  size_t decoded = 0;  // candidates handed to the decoder
};
// The best embedded GIF of bytes already read (the scan of extractEmbeddedGIFIcon), in one pass
// over the bytes.
[[nodiscard]] EmbeddedGIFScan scanEmbeddedGIF(std::string_view file);
[[nodiscard]] std::string normalizeIconPNG(const std::string& png, uint32_t size);
[[nodiscard]] bool isWeakIconPNG(std::string_view png);
[[nodiscard]] bool isSystemishName(std::string_view fileName);

}  // namespace launcher

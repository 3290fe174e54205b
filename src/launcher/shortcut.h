#pragma once
// Shortcuts: Windows shell links (.lnk, read by our own parser of the binary format) and desktop
// entries (.desktop, the Linux kind), and how saving an item expands one into its target.
#include <string>
#include <string_view>

#include "common/expected.h"

namespace launcher {

// What a shortcut points at; every field trimmed. Name is the display name of a desktop entry
// (shell links carry none worth a title); Terminal its Terminal=true (the program needs one).
struct Shortcut {
  std::string Target;
  std::string Arguments;
  std::string WorkDir;
  std::string IconLocation;
  std::string Name;
  bool Terminal = false;
};

// Shortcut files are a few kilobytes; anything past this is not one.
inline constexpr size_t kMaxShortcutBytes = 1 << 20;

// The binary shell-link format: header, target ID list (skipped), link info (local base path and
// common suffix, ANSI or Unicode; or the network share), string data (relative path, working
// folder, arguments, icon location), and the environment-variable target block. A text in the
// system code page reads as UTF-8 when it is valid, else as GBK. Malformed input is an error.
[[nodiscard]] pellmor::Expected<Shortcut> ParseShellLink(std::string_view bytes);

// A desktop entry's [Desktop Entry] group: Exec split by the entry quoting rules with its field
// codes removed (the program, looked up on PATH when it has no slash, becomes the target, the rest
// the argument text), Path, Icon, Name (Chinese translation first) and Terminal. Type=Link, and an
// argument holding a double quote (which the argument text cannot carry), give no target.
[[nodiscard]] Shortcut ParseDesktopEntry(std::string_view text);

// ".lnk" or ".desktop" by the last extension, in any letter case.
[[nodiscard]] bool IsShellLinkPath(const std::string& path);
[[nodiscard]] bool IsDesktopEntryPath(const std::string& path);
[[nodiscard]] bool IsShortcutPath(const std::string& path);

// Trimmed; "" gives nothing. Anything but a shortcut is its own target. A shortcut that cannot be
// read or parsed, or names no target, has itself as target and nothing else.
[[nodiscard]] Shortcut ResolveShortcut(const std::string& path);

struct ShortcutEntry {
  std::string Path;
  std::string Title;
  std::string Args;
  std::string WorkDir;
  bool Terminal = false;  // a desktop entry's program that must run in a terminal
};
// For a shortcut whose target is usable (not empty, not the shortcut itself, existing or
// absolute): the target as path; a blank or "未命名" title becomes the shortcut's own name (a
// desktop entry's Name, else its file name); empty arguments and working folder come from the
// shortcut, the folder else from the target's folder; Terminal from the shortcut. Anything else
// comes back unchanged (trimmed).
[[nodiscard]] ShortcutEntry ExpandShortcutEntry(const std::string& path, const std::string& title,
                                                const std::string& args, const std::string& workDir);

}  // namespace launcher

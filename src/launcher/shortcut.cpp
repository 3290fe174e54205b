/*
 * Finds what a shortcut launches and fills in a launcher entry from it. ResolveShortcut picks the
 * parser by extension and, when reading or parsing fails, hands back the path itself.
 * ExpandShortcutEntry takes a target equal to the path as a sign to leave the entry alone;
 * otherwise it fills the blank fields and swaps in the target.
 */
#include "launcher/shortcut.h"

#include "common/text.h"
#include "launcher/portable.h"
#include "platform/files.h"

namespace launcher {

namespace {

bool HasExtension(const std::string& path, std::string_view ext) {
  std::string name = platform::BaseName(pellmor::Trim(path));
  // Only the base name is searched, so "/a.lnk/tool" has no extension.
  auto dot = name.rfind('.');
  return dot != std::string::npos && pellmor::EqualsIgnoreCaseAscii(std::string_view(name).substr(dot), ext);
}

}  // namespace

bool IsShellLinkPath(const std::string& path) { return HasExtension(path, ".lnk"); }
bool IsDesktopEntryPath(const std::string& path) { return HasExtension(path, ".desktop"); }
bool IsShortcutPath(const std::string& path) { return IsShellLinkPath(path) || IsDesktopEntryPath(path); }

Shortcut ResolveShortcut(const std::string& path) {
  Shortcut s;
  std::string p = pellmor::Trim(path);
  if (p.empty()) return s;
  s.Target = p;
  if (!IsShortcutPath(p)) return s;
  auto bytes = platform::ReadRegularFile(p, kMaxShortcutBytes);
  if (!bytes) return s;
  Shortcut read;
  if (IsShellLinkPath(p)) {
    auto link = ParseShellLink(*bytes);
    if (!link) return s;
    read = std::move(*link);
  } else {
    read = ParseDesktopEntry(*bytes);
  }
  if (read.Target.empty()) read.Target = p;
  return read;
}

ShortcutEntry ExpandShortcutEntry(const std::string& path, const std::string& title, const std::string& args,
                                  const std::string& workDir) {
  ShortcutEntry e{pellmor::Trim(path), pellmor::Trim(title), pellmor::Trim(args), pellmor::Trim(workDir)};
  if (!IsShortcutPath(e.Path)) return e;
  Shortcut s = ResolveShortcut(e.Path);
  std::string target = pellmor::Trim(s.Target);
  // An absolute target passes even when it does not exist; a Windows path such as "C:\a.exe"
  // passes only if such a file is found.
  if (target.empty() || target == e.Path || (!platform::FileExists(target) && target[0] != '/')) return e;
  // Needs e.Path to be still the shortcut's path, so the target is assigned further down.
  if (e.Title.empty() || e.Title == kPlaceholderTitle) e.Title = s.Name.empty() ? SuggestTitleFromPath(e.Path) : s.Name;
  if (e.Args.empty()) e.Args = s.Arguments;
  if (e.WorkDir.empty()) e.WorkDir = s.WorkDir.empty() ? platform::DirName(target) : s.WorkDir;
  e.Path = target;
  e.Terminal = s.Terminal;
  return e;
}

}  // namespace launcher

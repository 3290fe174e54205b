/*
 * Converts paths between a full form and one relative to a base folder, and derives titles from
 * them. The variants for the executable fix the base to ExeDir(), so ResolveBesideExe restores
 * what RelToExe shortened.
 */
#include "launcher/portable.h"

#include "common/text.h"
#include "platform/files.h"

namespace launcher {

std::string ExeDir() { return platform::ExeDir(); }

std::string ResolveBeside(const std::string& base, const std::string& path) {
  std::string p = pellmor::Trim(path);
  if (p.empty()) return p;
  if (p[0] == '/') return platform::CleanPath(p);
  return platform::CleanPath(platform::JoinPath(base, p));
}

std::string ResolveBesideExe(const std::string& path) { return ResolveBeside(ExeDir(), path); }

std::string RelTo(const std::string& base, const std::string& path) {
  std::string p = pellmor::Trim(path);
  if (p.empty()) return p;
  std::string cleaned = platform::CleanPath(p);
  std::string b = platform::CleanPath(base);
  if (cleaned[0] != '/' || b.empty() || b[0] != '/') return cleaned;
  // Needs its own test, since the prefix below ends in a slash that the base itself lacks.
  if (cleaned == b) return ".";
  // The slash makes whole elements match: with base "/opt/app", "/opt/app/x" becomes "x" but
  // "/opt/app2/x" stays absolute. The root already ends in one.
  std::string prefix = b == "/" ? b : b + "/";
  if (cleaned.compare(0, prefix.size(), prefix) != 0) return cleaned;
  return cleaned.substr(prefix.size());
}

std::string RelToExe(const std::string& path) { return RelTo(ExeDir(), path); }

std::string SuggestTitleFromPath(const std::string& path) {
  std::string resolved = ResolveBesideExe(path);
  if (resolved.empty()) return resolved;
  std::string name = platform::BaseName(resolved);
  if (name.empty()) return resolved;
  auto dot = name.rfind('.');
  // Only the last extension goes: "archive.tar.gz" gives "archive.tar".
  if (dot == std::string::npos || dot == 0) return name;
  return name.substr(0, dot);
}

}  // namespace launcher

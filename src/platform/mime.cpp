/*
 * Finds a file name's MIME type and tells whether an application is registered for a type, by
 * reading the desktop's text files line by line. Both lookups go through the folders of DataDirs
 * in order of precedence, with the user's own first. Nothing is cached, so each call reads the
 * files again and sees changes at once.
 */
#include "platform/mime.h"

#include <cstdlib>
#include <fstream>
#include <vector>

#include "common/text.h"
#include "platform/files.h"

namespace platform {

namespace {

// $XDG_DATA_HOME (or ~/.local/share), then $XDG_DATA_DIRS (or /usr/local/share:/usr/share).
std::vector<std::string> DataDirs() {
  std::vector<std::string> dirs;
  std::string home = UserDataDir();
  if (!home.empty()) dirs.push_back(home);
  std::string rest = EnvValue("XDG_DATA_DIRS");
  if (rest.empty()) rest = "/usr/local/share:/usr/share";
  size_t start = 0;
  // Empty elements are skipped: ":/a::/b" gives /a and /b. The last element sets start to one past
  // the size, which ends the loop.
  while (start <= rest.size()) {
    size_t end = rest.find(':', start);
    if (end == std::string::npos) end = rest.size();
    if (end > start) dirs.push_back(rest.substr(start, end - start));
    start = end + 1;
  }
  return dirs;
}

std::string ConfigHome() {
  std::string c = EnvValue("XDG_CONFIG_HOME");
  if (c.empty() && !EnvValue("HOME").empty()) c = JoinPath(EnvValue("HOME"), ".config");
  return c;
}

// A "type=app;app;" line of a key file for the type with at least one application; sections
// other than those that associate (mimeapps.list's [Removed Associations]) are skipped.
bool ListsHandler(const std::string& path, const std::string& type) {
  std::ifstream in(path);
  std::string line;
  // Lines ahead of the first section heading count as associations.
  bool associating = true;
  while (std::getline(in, line)) {
    std::string t = pellmor::Trim(line);
    if (!t.empty() && t[0] == '[') {
      associating = t != "[Removed Associations]";
      continue;
    }
    // rfind from position 0 is a prefix test, and the "=" makes the type match whole: "text/x"
    // does not accept a line for "text/xml".
    if (!associating || t.rfind(type + "=", 0) != 0) continue;
    std::string apps = t.substr(type.size() + 1);
    // A value of nothing but semicolons and spaces names no application.
    if (apps.find_first_not_of("; ") != std::string::npos) return true;
  }
  return false;
}

}  // namespace

std::string MimeTypeOfName(const std::string& fileName) {
  std::string lower = pellmor::ToLowerAscii(BaseName(fileName));
  std::string best;
  // Below zero, so that a glob of weight 0 can still win.
  int bestWeight = -1;
  for (const auto& dir : DataDirs()) {
    std::ifstream in(JoinPath(dir, "mime/globs2"));
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#') continue;
      // A line reads weight:type:glob, perhaps with flags: "50:text/plain:*.txt:cs" gives 50,
      // text/plain and, once the flags are cut off, *.txt.
      size_t a = line.find(':'), b = a == std::string::npos ? a : line.find(':', a + 1);
      if (b == std::string::npos) continue;
      std::string glob = line.substr(b + 1);
      if (auto flags = glob.find(':'); flags != std::string::npos) glob.resize(flags);
      // Only the plain extension globs matter here ("*.ext").
      if (glob.size() < 3 || glob[0] != '*' || glob[1] != '.' || glob.find_first_of("*?[", 1) != std::string::npos)
        continue;
      std::string ext = pellmor::ToLowerAscii(glob.substr(1));
      // ext keeps its dot, and the name must be longer than it: "a.txt" matches ".txt", but a file
      // called just ".txt" does not.
      if (lower.size() <= ext.size() || lower.compare(lower.size() - ext.size(), ext.size(), ext) != 0) continue;
      int weight = std::atoi(line.substr(0, a).c_str());
      // Strictly greater, so on equal weight the earlier folder, or the earlier line of one file,
      // keeps its place.
      if (weight > bestWeight) {
        bestWeight = weight;
        best = line.substr(a + 1, b - a - 1);
      }
    }
  }
  return best;
}

bool MimeTypeHasHandler(const std::string& type) {
  if (type.empty()) return false;
  std::vector<std::string> files{JoinPath(ConfigHome(), "mimeapps.list")};
  for (const auto& dir : DataDirs()) {
    files.push_back(JoinPath(dir, "applications/mimeapps.list"));
    files.push_back(JoinPath(dir, "applications/mimeinfo.cache"));
  }
  // A file that does not exist yields no lines and so counts as listing nothing.
  for (const auto& f : files)
    if (ListsHandler(f, type)) return true;
  return false;
}

}  // namespace platform

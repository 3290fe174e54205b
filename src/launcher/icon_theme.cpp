/*
 * Turns an icon name and a size into the path of a PNG file. FindThemeIcon works through a queue
 * of themes that grows as each theme's index names the ones it inherits, and the first theme with
 * a hit wins, even if a later one has a closer size. Within a theme, lookInTheme ranks the listed
 * directories by distance and checks the disk for the file. Index files are read anew on each
 * call; no state is kept between calls.
 */
#include "launcher/icon_theme.h"

#include <cstdlib>
#include <limits>
#include <set>
#include <sstream>
#include <vector>

#include "common/text.h"
#include "platform/files.h"

namespace launcher {

namespace {

constexpr size_t kMaxIndexBytes = 1 << 20;
// Counts distinct themes looked into, so long inheritance chains end.
constexpr size_t kMaxThemes = 8;

// Parts are trimmed and empty ones dropped, so "a, ,b" split at commas gives a and b.
std::vector<std::string> splitList(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::stringstream in(s);
  std::string part;
  while (std::getline(in, part, sep)) {
    part = pellmor::Trim(part);
    if (!part.empty()) out.push_back(part);
  }
  return out;
}

std::vector<std::string> dataDirs() {
  std::vector<std::string> out;
  std::string home = platform::HomeDir();
  // Unset and empty variables are treated alike: both give the default. The user's own directory
  // comes first, and callers take the first match.
  std::string dataHome = platform::EnvValue("XDG_DATA_HOME");
  if (dataHome.empty() && !home.empty()) dataHome = platform::JoinPath(home, ".local/share");
  if (!dataHome.empty()) out.push_back(dataHome);
  std::string dirs = platform::EnvValue("XDG_DATA_DIRS");
  for (auto& d : splitList(dirs.empty() ? "/usr/local/share:/usr/share" : dirs, ':')) out.push_back(d);
  return out;
}

std::vector<std::string> iconBases() {
  std::vector<std::string> out;
  std::string home = platform::HomeDir();
  if (!home.empty()) out.push_back(platform::JoinPath(home, ".icons"));
  for (auto& d : dataDirs()) out.push_back(platform::JoinPath(d, "icons"));
  return out;
}

// Groups of an ini-style file: group name -> key -> value (first value of a key wins).
using Ini = std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>>;

// A missing, unreadable or empty file gives an empty Ini. Repeated keys are all stored; iniValue
// returns the first.
Ini readIni(const std::string& path) {
  Ini ini;
  auto text = platform::ReadRegularFile(path, kMaxIndexBytes);
  if (!text) return ini;
  std::stringstream in(*text);
  std::string line;
  while (std::getline(in, line)) {
    line = pellmor::Trim(line);
    if (line.empty() || line[0] == '#') continue;
    if (line.front() == '[' && line.back() == ']') {
      ini.push_back({line.substr(1, line.size() - 2), {}});
      continue;
    }
    auto eq = line.find('=');
    // Lines without "=" and lines before the first group header are dropped.
    if (eq == std::string::npos || ini.empty()) continue;
    ini.back().second.push_back({pellmor::Trim(line.substr(0, eq)), pellmor::Trim(line.substr(eq + 1))});
  }
  return ini;
}

std::string iniValue(const Ini& ini, const std::string& group, const std::string& key) {
  for (const auto& [name, keys] : ini) {
    if (name != group) continue;
    for (const auto& [k, v] : keys)
      if (k == key) return v;
  }
  return "";
}

int intValue(const std::string& s, int fallback) {
  char* end = nullptr;
  long v = std::strtol(s.c_str(), &end, 10);
  // The whole text must be a number from 0 to 4096: "48" gives 48, while "48px", "-1" and "" give
  // the fallback.
  if (s.empty() || *end != '\0' || v < 0 || v > 4096) return fallback;
  return int(v);
}

std::string userTheme() {
  std::string config = platform::EnvValue("XDG_CONFIG_HOME");
  if (config.empty() && !platform::HomeDir().empty()) config = platform::JoinPath(platform::HomeDir(), ".config");
  if (config.empty()) return "";
  return iniValue(readIni(platform::JoinPath(config, "gtk-3.0/settings.ini")), "Settings", "gtk-icon-theme-name");
}

// Distance of a theme directory from the wanted size; 0 means it serves that size.
int distance(const Ini& index, const std::string& dir, int size) {
  int nominal = intValue(iniValue(index, dir, "Size"), -1);
  // -1 marks a directory without a usable size, which the caller skips.
  if (nominal <= 0) return -1;
  std::string type = iniValue(index, dir, "Type");
  if (type == "Fixed") return std::abs(nominal - size);
  if (type == "Scalable") {
    int lo = intValue(iniValue(index, dir, "MinSize"), nominal);
    int hi = intValue(iniValue(index, dir, "MaxSize"), nominal);
    // With MinSize 16 and MaxSize 256, a wanted 300 is 44 away and a wanted 48 is 0 away.
    return size < lo ? lo - size : size > hi ? size - hi : 0;
  }
  // A directory with no type, or an unknown one, is handled here as well. At nominal 48 and
  // threshold 2, size 50 gives 0 and size 51 gives 1.
  int threshold = intValue(iniValue(index, dir, "Threshold"), 2);
  int d = std::abs(nominal - size);
  return d <= threshold ? 0 : d - threshold;
}

// The best file of one theme, and the names of the themes it inherits.
std::string lookInTheme(const std::string& theme, const std::string& name, int size,
                        const std::vector<std::string>& bases, std::vector<std::string>& inherits) {
  Ini index;
  // The first base with an index describes the theme, but its files are looked for under all
  // bases, so a user's folder can add icons to an installed theme.
  for (const auto& base : bases) {
    index = readIni(platform::JoinPath(base, theme + "/index.theme"));
    if (!index.empty()) break;
  }
  if (index.empty()) return "";
  // Filled before the search, so the caller can go on to the parents when this theme has no such
  // icon.
  inherits = splitList(iniValue(index, "Icon Theme", "Inherits"), ',');
  std::string best;
  int bestDistance = std::numeric_limits<int>::max(), bestSize = 0;
  for (const auto& dir : splitList(iniValue(index, "Icon Theme", "Directories"), ',')) {
    if (intValue(iniValue(index, dir, "Scale"), 1) != 1) continue;
    int d = distance(index, dir, size);
    if (d < 0) continue;
    int nominal = intValue(iniValue(index, dir, "Size"), 0);
    // Directories that cannot win are passed over without touching the disk. For a wanted 40,
    // fixed sizes 32 and 48 are both 8 away, and 48 wins.
    if (d > bestDistance || (d == bestDistance && nominal <= bestSize)) continue;
    for (const auto& base : bases) {
      std::string file = platform::JoinPath(base, theme + "/" + dir + "/" + name + ".png");
      if (!platform::FileExists(file) || platform::IsDirectory(file)) continue;
      // The best values change only once a file is found, so a closer directory that lacks the
      // icon does not shut out one that has it.
      best = file;
      bestDistance = d;
      bestSize = nominal;
      break;
    }
  }
  return best;
}

}  // namespace

std::string FindThemeIcon(const std::string& rawName, uint32_t size) {
  std::string name = rawName;
  for (std::string_view ext : {".png", ".svg", ".xpm"}) {
    // The name must be longer than the ending, so ".png" alone is kept. One ending at most is
    // removed: "a.png.svg" becomes "a.png".
    if (name.size() > ext.size() && pellmor::EqualsIgnoreCaseAscii(name.substr(name.size() - ext.size()), ext)) {
      name.resize(name.size() - ext.size());
      break;
    }
  }
  if (name.empty() || name.find('/') != std::string::npos || name.find("..") != std::string::npos) return "";
  int want = int(std::min<uint32_t>(size, 4096));
  auto bases = iconBases();
  std::vector<std::string> queue;
  if (std::string user = userTheme(); !user.empty()) queue.push_back(user);
  queue.push_back("hicolor");
  std::set<std::string> seen;
  for (size_t i = 0; i < queue.size() && seen.size() < kMaxThemes; ++i) {
    // A copy, because the insert below can move the queue's elements.
    const std::string theme = queue[i];
    // Theme names come from settings and index files and become part of a path, so they are held
    // to the same rule as the icon name.
    if (theme.find('/') != std::string::npos || theme.find("..") != std::string::npos) continue;
    // A theme already visited is skipped, which ends inheritance cycles.
    if (!seen.insert(theme).second) continue;
    std::vector<std::string> inherits;
    std::string hit = lookInTheme(theme, name, want, bases, inherits);
    if (!hit.empty()) return hit;
    // Inherited themes come before hicolor, which stays last.
    auto at = queue.begin() + std::ptrdiff_t(i) + 1;
    // From A and hicolor, with A inheriting B and C, the queue becomes A, B, C, hicolor. Parents
    // of B then go in before C.
    queue.insert(at, inherits.begin(), inherits.end());
  }
  for (const auto& d : dataDirs()) {
    std::string file = platform::JoinPath(d, "pixmaps/" + name + ".png");
    if (platform::FileExists(file) && !platform::IsDirectory(file)) return file;
  }
  return "";
}

}  // namespace launcher

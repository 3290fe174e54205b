#pragma once
// The INI-like layout the Windows and GNOME tools write: [section] lines and key=value lines,
// '#' or ';' comments, blank lines. Keys are kept as written, in file order.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/expected.h"

namespace remote {

struct IniSection {
  std::string name;
  int line = 0;
  std::vector<std::pair<std::string, std::string>> entries;  // trimmed key, trimmed value

  // The value of the first key equal to `key` (ASCII case ignored), or "".
  [[nodiscard]] std::string get(std::string_view key) const;
};

// Entries before the first section line go into a section with an empty name. Any other line is
// the error "<file> 第 N 行无法识别".
[[nodiscard]] pellmor::Expected<std::vector<IniSection>> parseIni(std::string_view text, const std::string& fileName);
// The first section of that name (ASCII case ignored), or null.
[[nodiscard]] const IniSection* findSection(const std::vector<IniSection>& sections, std::string_view name);

}  // namespace remote

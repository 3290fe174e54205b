/*
 * Splits INI-like text into sections and answers lookups in them. parseIni walks the text line by
 * line, appending each entry to the latest section; the first unreadable line discards the whole
 * result.
 */
#include "remote/import/ini.h"

#include "common/text.h"

namespace remote {

std::string IniSection::get(std::string_view key) const {
  for (const auto& [k, v] : entries)
    if (pellmor::EqualsIgnoreCaseAscii(k, key)) return v;
  return "";
}

pellmor::Expected<std::vector<IniSection>> parseIni(std::string_view text, const std::string& fileName) {
  std::vector<IniSection> out;
  int lineNo = 0;
  size_t pos = 0;
  // The <= lets text ending in a newline yield one last blank line, which is skipped. For "a=1",
  // end is 3 and pos becomes 4, ending the loop.
  while (pos <= text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string line = pellmor::Trim(text.substr(pos, end - pos));
    pos = end + 1;
    ++lineNo;
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    // One character cannot be both brackets, so size() - 2 never wraps.
    if (line.front() == '[' && line.back() == ']') {
      out.push_back({pellmor::Trim(std::string_view(line).substr(1, line.size() - 2)), lineNo, {}});
      continue;
    }
    // Splits at the first '=', so a value may contain more of them.
    auto eq = line.find('=');
    if (eq == std::string::npos || eq == 0)
      return pellmor::Fail(fileName + " 第 " + std::to_string(lineNo) + " 行无法识别");
    if (out.empty()) out.push_back({"", lineNo, {}});
    out.back().entries.emplace_back(pellmor::Trim(std::string_view(line).substr(0, eq)),
                                    pellmor::Trim(std::string_view(line).substr(eq + 1)));
  }
  return out;
}

// The pointer refers into the caller's vector and lasts only as long as that element stays put.
const IniSection* findSection(const std::vector<IniSection>& sections, std::string_view name) {
  for (const auto& s : sections)
    if (pellmor::EqualsIgnoreCaseAscii(s.name, name)) return &s;
  return nullptr;
}

}  // namespace remote

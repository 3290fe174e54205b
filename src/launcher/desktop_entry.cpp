// Desktop entries as shortcuts: the [Desktop Entry] group's Exec, Path, Icon and Name.
#include <map>
#include <vector>

#include "common/text.h"
#include "launcher/shortcut.h"
#include "platform/process.h"

namespace launcher {

namespace {

// Removes field codes (%f, %U, %i, ...) and turns %% into %.
std::string WithoutFieldCodes(std::string_view arg) {
  std::string out;
  for (size_t i = 0; i < arg.size(); ++i) {
    if (arg[i] != '%') {
      out += arg[i];
    } else if (i + 1 < arg.size()) {
      if (arg[++i] == '%') out += '%';
    }
  }
  return out;
}

// Exec split into arguments: blanks separate them; inside double quotes \" \` \$ \\ stand for the
// character. An argument left empty by its field codes is dropped.
std::vector<std::string> SplitExec(std::string_view exec) {
  std::vector<std::string> args;
  std::string cur;
  bool inQuotes = false, any = false;
  auto flush = [&] {
    if (any) {
      std::string a = WithoutFieldCodes(cur);
      if (!a.empty()) args.push_back(std::move(a));
    }
    cur.clear();
    any = false;
  };
  for (size_t i = 0; i < exec.size(); ++i) {
    char c = exec[i];
    if (inQuotes) {
      if (c == '"') {
        inQuotes = false;
      } else if (c == '\\' && i + 1 < exec.size() &&
                 std::string_view("\"`$\\").find(exec[i + 1]) != std::string::npos) {
        cur += exec[++i];
      } else {
        cur += c;
      }
    } else if (c == ' ' || c == '\t' || c == '\n') {
      flush();
    } else if (c == '"') {
      inQuotes = true;
      any = true;
    } else {
      cur += c;
      any = true;
    }
  }
  flush();
  return args;
}

// The argument text splitArgs reads back: an argument with a blank or tab goes in double quotes.
std::string JoinForSplitArgs(const std::vector<std::string>& args, size_t from) {
  std::string out;
  for (size_t i = from; i < args.size(); ++i) {
    if (!out.empty()) out += ' ';
    const bool quote = args[i].find_first_of(" \t") != std::string::npos;
    out += quote ? "\"" + args[i] + "\"" : args[i];
  }
  return out;
}

}  // namespace

Shortcut ParseDesktopEntry(std::string_view text) {
  std::map<std::string, std::string, std::less<>> keys;
  bool inMain = false;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string line = pellmor::Trim(text.substr(start, end - start));
    start = end + 1;
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      inMain = line == "[Desktop Entry]";
      continue;
    }
    auto eq = line.find('=');
    if (!inMain || eq == std::string::npos) continue;
    std::string key = pellmor::Trim(std::string_view(line).substr(0, eq));
    // The first occurrence of a key counts.
    keys.emplace(std::move(key), pellmor::UnescapeKeyFileValue(pellmor::Trim(std::string_view(line).substr(eq + 1))));
  }
  auto get = [&keys](std::string_view k) -> std::string {
    auto it = keys.find(k);
    return it == keys.end() ? "" : pellmor::Trim(it->second);
  };

  Shortcut s;
  s.WorkDir = get("Path");
  s.IconLocation = get("Icon");
  for (auto k : {"Name[zh_CN]", "Name[zh]", "Name"}) {
    s.Name = get(k);
    if (!s.Name.empty()) break;
  }
  s.Terminal = get("Terminal") == "true";
  if (get("Type") == "Link") return s;
  auto args = SplitExec(get("Exec"));
  if (args.empty()) return s;
  // The argument text has no way to hold a double quote: such an entry is kept as the entry file
  // itself (the desktop runs its Exec), never as text that splits differently.
  for (size_t i = 1; i < args.size(); ++i)
    if (args[i].find('"') != std::string::npos) return s;
  std::string found = args[0].find('/') == std::string::npos ? platform::FindOnPath(args[0]) : "";
  s.Target = found.empty() ? args[0] : found;
  s.Arguments = JoinForSplitArgs(args, 1);
  return s;
}

}  // namespace launcher

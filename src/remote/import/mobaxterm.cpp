/*
 * Turns a MobaXterm session export into connection records. The bytes are decoded and parsed as
 * INI, then each entry of a bookmarks section is split at '#' and its third part at '%' to fill
 * one record. Entries that usable turns down are left out, while a malformed entry or port fails
 * the whole import.
 */
#include "common/text.h"
#include "remote/import/hosts.h"
#include "remote/import/ini.h"

namespace remote {

namespace {

// Keeps empty pieces and answers at least one, even for empty input, so element 0 can be read
// unchecked.
std::vector<std::string> split(std::string_view s, char sep) {
  std::vector<std::string> out;
  size_t from = 0;
  while (true) {
    size_t at = s.find(sep, from);
    if (at == std::string_view::npos) {
      out.emplace_back(s.substr(from));
      return out;
    }
    out.emplace_back(s.substr(from, at - from));
    from = at + 1;
  }
}

// Session kinds by the number that leads the session's fields; the others (X11, VNC, FTP, serial,
// shells, browser ...) are not opened by this program.
std::string typeOfKind(std::string_view kind) {
  if (kind == "0") return "ssh";
  if (kind == "1") return "telnet";
  if (kind == "4") return "rdp";
  if (kind == "7") return "sftp";
  return "";
}

bool isBookmarks(std::string_view name) {
  return pellmor::EqualsIgnoreCaseAscii(name, "Bookmarks") ||
         (name.size() > 10 && pellmor::EqualsIgnoreCaseAscii(name.substr(0, 10), "Bookmarks_"));
}

}  // namespace

Expected<Parsed> parseMobaXterm(std::string_view bytes) {
  const std::string file = "MobaXterm 会话文件";
  auto sections = parseIni(decodeText(bytes), file);
  if (!sections) return tl::unexpected(sections.error());
  Parsed out;
  bool any = false;
  for (const IniSection& s : *sections) {
    if (!isBookmarks(s.name)) continue;
    any = true;
    // The folder path, written with backslashes.
    std::string group = groupPath(split(s.get("SubRep"), '\\'));
    for (const auto& [key, value] : s.entries) {
      if (pellmor::EqualsIgnoreCaseAscii(key, "SubRep") || pellmor::EqualsIgnoreCaseAscii(key, "ImgNum")) continue;
      // "#<icon>#<kind>%<host>%<port>%<user>%...#<terminal settings>#..."
      std::vector<std::string> parts = split(value, '#');
      // "#1#0%box%22%ann#x" splits into "", "1", "0%box%22%ann" and "x": the empty first piece
      // proves the leading '#', and parts[2] holds the fields. Entries carry no line number, so
      // the message gives the section's.
      if (parts.size() < 3 || !parts[0].empty())
        return pellmor::Fail(file + " 中的会话“" + key + "”无法识别（第 " + std::to_string(s.line) + " 行起的节）");
      std::vector<std::string> fields = split(parts[2], '%');
      store::Connection c;
      c.Type = typeOfKind(fields[0]);
      c.Host = fields.size() > 1 ? pellmor::Trim(fields[1]) : "";
      // Runs before the port is read, so a bad port in a session that is left out does not stop
      // the import.
      if (!usable(out, c)) continue;
      std::string port = fields.size() > 2 ? pellmor::Trim(fields[2]) : "";
      // An absent port becomes 0, the type's default; a written "0" is out of parsePort's range
      // and fails.
      c.Port = port.empty() ? 0 : parsePort(port);
      if (c.Port < 0) return pellmor::Fail(file + " 中的会话“" + key + "”端口无效：" + port);
      c.Username = fields.size() > 3 ? pellmor::Trim(fields[3]) : "";
      c.Name = key;
      c.GroupName = group;
      out.hosts.push_back(std::move(c));
    }
  }
  // A bookmarks section without sessions is still a valid export and gives an empty result.
  if (!any) return pellmor::Fail("不是 MobaXterm 会话导出文件（缺少 [Bookmarks] 节）");
  return out;
}

}  // namespace remote

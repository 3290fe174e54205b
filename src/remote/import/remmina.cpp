#include "common/text.h"
#include "remote/import/hosts.h"
#include "remote/import/ini.h"

namespace remote {

namespace {

// The protocols this program opens; the plug-ins for VNC, SPICE, X2Go and the like are not.
std::string remminaTypeOf(std::string_view protocol) {
  std::string p = pellmor::ToLowerAscii(pellmor::Trim(protocol));
  if (p == "ssh" || p == "sftp" || p == "rdp") return p;
  return "";
}

}  // namespace

Expected<Parsed> parseRemmina(std::string_view bytes, const std::string& fileName) {
  auto sections = parseIni(decodeText(bytes), fileName);
  if (!sections) return tl::unexpected(sections.error());
  const IniSection* s = findSection(*sections, "remmina");
  if (!s) return pellmor::Fail(fileName + " 不是 Remmina 连接文件（缺少 [remmina] 节）");
  Parsed out;
  store::Connection c;
  c.Type = remminaTypeOf(s->get("protocol"));
  int64_t port = 0;
  splitHostPort(pellmor::UnescapeKeyFileValue(s->get("server")), c.Host, port);
  if (port < 0) return pellmor::Fail(fileName + " 的 server 端口无效：" + s->get("server"));
  if (!usable(out, c)) return out;
  c.Port = port;
  c.Name = pellmor::Trim(pellmor::UnescapeKeyFileValue(s->get("name")));
  if (c.Name.empty()) c.Name = c.Host;
  c.Username = pellmor::UnescapeKeyFileValue(s->get("username"));
  if (c.Username.empty()) c.Username = pellmor::UnescapeKeyFileValue(s->get("ssh_username"));
  // Nested groups are written "outer/inner".
  std::vector<std::string> folders;
  std::string group = pellmor::UnescapeKeyFileValue(s->get("group"));
  for (size_t from = 0; from <= group.size();) {
    size_t slash = group.find('/', from);
    if (slash == std::string::npos) slash = group.size();
    folders.push_back(group.substr(from, slash - from));
    from = slash + 1;
  }
  c.GroupName = groupPath(folders);
  // Remmina seals stored passwords with a secret of its own installation.
  if (!s->get("password").empty()) out.passwordsLeftOut = 1;
  out.hosts.push_back(std::move(c));
  return out;
}

}  // namespace remote

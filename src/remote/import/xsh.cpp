#include "common/text.h"
#include "platform/machine.h"
#include "remote/import/hosts.h"
#include "remote/import/ini.h"
#include "remote/session.h"
#include "remote/xshell_launch.h"

namespace remote {

namespace {

std::string xshTypeOf(std::string_view protocol) {
  std::string p = pellmor::ToLowerAscii(pellmor::Trim(protocol));
  if (p.empty()) return "ssh";
  for (const char* known : {"ssh", "sftp", "telnet", "rlogin", "serial", "local"})
    if (p == known) return p;
  return "";
}

}  // namespace

Expected<Parsed> parseXsh(std::string_view bytes, const std::string& name, const std::string& group,
                          const std::string& masterPassword) {
  const std::string file = name + ".xsh";
  auto sections = parseIni(decodeText(bytes), file);
  if (!sections) return tl::unexpected(sections.error());
  const IniSection* conn = findSection(*sections, "CONNECTION");
  if (!conn) return pellmor::Fail(file + " 不是 Xshell 会话文件（缺少 [CONNECTION] 节）");
  Parsed out;
  store::Connection c;
  c.Type = xshTypeOf(conn->get("Protocol"));
  c.Host = pellmor::Trim(conn->get("Host"));
  if (c.Type == "serial") {
    const IniSection* serial = findSection(*sections, "CONNECTION:SERIAL");
    c.Host = serial ? pellmor::Trim(serial->get("Port")) : "";
  }
  if (!usable(out, c)) return out;
  std::string port = conn->get("Port");
  c.Port = port.empty() || c.Type == "serial" || c.Type == "local" ? 0 : parsePort(port);
  if (c.Port < 0) return pellmor::Fail(file + " 的端口无效：" + port);
  c.Name = name;
  c.GroupName = group;
  const IniSection* auth = findSection(*sections, "CONNECTION:AUTHENTICATION");
  if (auth) {
    c.Username = auth->get("UserName");
    // The field opens only with the key of the user and system that wrote it: the program under
    // Wine (the prefix's SID) or a file of this program (the Linux SID form).
    if (std::string field = auth->get("Password"); !field.empty()) {
      out.passwordsLeftOut = 1;
      for (const std::string& sid : {remote::WinePrefixSID(), platform::CurrentUserSID()}) {
        auto key = remote::deriveKey(masterPassword, sid);
        auto plain =
            key ? remote::decryptRC4WithChecksum(*key, field) : Expected<std::string>(tl::unexpect, key.error());
        if (!plain) continue;
        c.Password = *plain;
        out.passwordsLeftOut = 0;
        break;
      }
    }
  }
  out.hosts.push_back(std::move(c));
  return out;
}

}  // namespace remote

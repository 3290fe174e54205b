/*
 * Imports hosts from another program's files into the connection store. The page's kind selects
 * the dialog and the parser; the picked path is parsed into hosts and counters, the hosts are
 * stored under the given group, and the counters become the answer and its message. Parsing
 * finishes before the store is written, so a file that cannot be parsed adds nothing.
 */
#include "app/app_host_import.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/import_file.h"
#include "common/text.h"
#include "platform/files.h"
#include "remote/import/read.h"
#include "store/connection_imports.h"
#include "store/settings.h"

namespace app {

using pellmor::Fail;

namespace {

// Configuration and session files are small; anything this large is not one of them.
constexpr long long kMaxHostFileBytes = 16LL << 20;

// An empty filter list goes with the kinds that pick a folder.
struct DialogSpec {
  const char* title;
  std::vector<shell::DialogFilter> filters;
};

// The last return serves whatever kind is not named above it, so callers must reject unknown kinds
// first. Whether a file or folder dialog opens is decided by remote::PicksFolder, and the wording
// here has to agree with it.
DialogSpec dialogFor(const std::string& kind) {
  if (kind == "ssh-config") return {"导入 OpenSSH 配置（~/.ssh/config）", {{"所有文件", "*.*"}}};
  if (kind == "remmina") return {"选择 Remmina 连接文件夹（~/.local/share/remmina）", {}};
  if (kind == "mobaxterm")
    return {"导入 MobaXterm 会话（.mxtsessions）", {{"MobaXterm 会话", "*.mxtsessions"}, {"所有文件", "*.*"}}};
  if (kind == "mremoteng") return {"导入 mRemoteNG 连接（confCons.xml）", {{"XML 文件", "*.xml"}, {"所有文件", "*.*"}}};
  return {"选择 Xshell 会话文件夹（.xsh）", {}};
}

// Added and skipped are reported even at zero, the other counts only above zero. With 3 added, 1
// skipped and 2 passwords left out, the text is "已导入 3 台主机，跳过 1 台重复；2 台主机的密码无法解密，已不带密码导入".
std::string messageOf(const HostImportAnswer& a) {
  std::string m = fmt::format("已导入 {} 台主机，跳过 {} 台重复", a.added, a.skipped);
  if (a.unsupported > 0) m += fmt::format("，{} 个不支持的连接类型未导入", a.unsupported);
  if (a.withoutAddress > 0) m += fmt::format("，{} 个没有主机地址的条目未导入", a.withoutAddress);
  if (a.passwordsLeftOut > 0) m += fmt::format("；{} 台主机的密码无法解密，已不带密码导入", a.passwordsLeftOut);
  return m;
}

}  // namespace

void to_json(nlohmann::json& j, const HostImportAnswer& a) {
  j = {{"added", a.added},
       {"skipped", a.skipped},
       {"unsupported", a.unsupported},
       {"withoutAddress", a.withoutAddress},
       {"passwordsLeftOut", a.passwordsLeftOut},
       {"message", a.message}};
}

Expected<HostImportAnswer> HostImportMethods::ImportHostsFile(std::string kind, std::string group,
                                                              std::string password) {
  // Checked before the dialog, so a locked program doesn't open one.
  if (auto locked = app_.requireUnlock(); !locked) return tl::unexpected(locked.error());
  if (!remote::KnownKind(kind)) return Fail("未知的导入类型: " + kind);
  auto ctx = app_.ctx();
  if (!ctx) return Fail("窗口尚未就绪，请稍候再试");
  DialogSpec spec = dialogFor(kind);
  // The OpenSSH configuration is suggested where it lives; the page's picker starts there.
  const std::string suggested =
      kind == "ssh-config" ? platform::JoinPath(platform::JoinPath(platform::HomeDir(), ".ssh"), "config") : "";
  auto picked = ctx->Dialog(remote::PicksFolder(kind) ? shell::DialogKind::OpenFolder : shell::DialogKind::OpenFile,
                            spec.title, suggested, spec.filters);
  if (!picked) return tl::unexpected(picked.error());
  // Picking nothing is no error: a default answer goes back and nothing is read or stored.
  if (picked->empty() || picked->front().empty()) return HostImportAnswer{};

  // The terminal program's master password opens the .xsh password fields this machine wrote.
  auto settings = app_.withStore([](store::DB& db) { return store::GetSettings(db); });
  if (!settings) return tl::unexpected(settings.error());
  remote::ReadOptions opts;
  opts.password = std::move(password);
  opts.masterPassword = settings->MasterPassword;
  opts.homeDir = platform::HomeDir();
  opts.sshDir = platform::JoinPath(opts.homeDir, ".ssh");
  // The user's file comes before the system-wide one, the order in which OpenSSH reads them.
  opts.clientConfigs = {platform::JoinPath(opts.sshDir, "config"), "/etc/ssh/ssh_config"};
  // Files read through this callback are held to the 16 MiB limit.
  opts.read = [](const std::string& path) { return readImportFile(path, kMaxHostFileBytes); };
  auto parsed = remote::ReadHosts(kind, picked->front(), opts);
  if (!parsed) return tl::unexpected(parsed.error());

  // withStore checks the lock again: the dialog may have stayed open until the program locked.
  return app_.withStore([&](store::DB& db) -> Expected<HostImportAnswer> {
    // The hosts are moved out here; only the counters of parsed are used afterwards.
    auto counts = store::ImportConnections(db, std::move(parsed->hosts), pellmor::Trim(group));
    if (!counts) return tl::unexpected(counts.error());
    // Filled by position, so the order must follow the struct's fields. The message stays empty
    // until the counts it is built from are set.
    HostImportAnswer a{counts->added,          counts->skipped,          parsed->unsupported,
                       parsed->withoutAddress, parsed->passwordsLeftOut, ""};
    a.message = messageOf(a);
    return a;
  });
}

void BindHostImport(shell::Registry& registry, HostImportMethods& m) {
  registry.Bind("ImportHostsFile", &m, &HostImportMethods::ImportHostsFile);
}

}  // namespace app

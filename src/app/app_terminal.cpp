// Remote hosts in the user's own terminal emulator, and opening a whole group.
#include <chrono>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/app_remote.h"
#include "app/askpass.h"
#include "common/text.h"
#include "platform/files.h"
#include "platform/process.h"
#include "remote/terminal.h"
#include "store/settings.h"

namespace app {

namespace {

// Long enough for a slow terminal start and a host-key question before the password prompt.
constexpr std::chrono::minutes kAskpassLifetime{3};

// The connection and the terminal setting come out of one store visit, so everything after it
// works without the store.
struct TerminalTarget {
  store::Connection conn;
  std::string terminal;
};

// Changes only the ASCII letters a to z, whatever the locale, so "rdp" gives "RDP" and other bytes
// stay as they are.
std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

}  // namespace

// Each step returns its own error at once, so nothing starts until the record, client command,
// terminal and arguments are all there. Success means that the process started, not that the login
// worked.
Expected<std::string> RemoteMethods::ConnectInTerminal(int64_t id) {
  auto target = app_.withStore([&](store::DB& db) -> Expected<TerminalTarget> {
    auto c = store::GetConnection(db, id);
    if (!c) return tl::unexpected(c.error());
    auto chosen = store::ReadSettingOr(db, store::setting::kTerminalProgram, "");
    if (!chosen) return tl::unexpected(chosen.error());
    return TerminalTarget{std::move(*c), std::move(*chosen)};
  });
  if (!target) return tl::unexpected(target.error());
  const store::Connection& c = target->conn;
  std::string type = store::NormalizeType(c.Type);
  auto command = remote::ClientCommand({type, c.Host, c.Port, c.Username}, remote::FindClientTools(), c.SshAlias);
  if (!command) return tl::unexpected(command.error());
  auto terminal = remote::FindTerminal(target->terminal);
  if (!terminal) return tl::unexpected(terminal.error());
  auto args = remote::TerminalArgs(*terminal, *command);
  if (!args) return tl::unexpected(args.error());

  platform::StartOptions options;
  options.workDir = platform::HomeDir();
  // Only ssh and sftp with a saved password get the askpass environment; in other cases
  // options.env is left as it was built.
  if ((type == "ssh" || type == "sftp") && !c.Password.empty()) {
    auto env = SavedPasswordEnvironment(c.Password, c.Username, c.Host, kAskpassLifetime);
    if (!env) return tl::unexpected(env.error());
    options.env = std::move(*env);
  }
  auto pid = platform::Start(*terminal, *args, options);
  if (!pid) return tl::unexpected(pid.error());
  return fmt::format("已在终端中打开（{}）: {}@{}:{}", Upper(type), c.Username, c.Host, c.Port);
}

Expected<std::string> RemoteMethods::ConnectGroup(const std::string& groupName, bool inTerminal) {
  auto list = app_.withStore([&](store::DB& db) { return store::ListConnections(db); });
  if (!list) return tl::unexpected(list.error());
  std::string group = pellmor::Trim(groupName);
  // A blank name stands for the default group, and records with a blank group name are mapped the
  // same way below, so the two meet.
  if (group.empty()) group = "默认";
  int opened = 0, failed = 0;
  for (const auto& c : *list) {
    std::string own = pellmor::Trim(c.GroupName);
    if ((own.empty() ? "默认" : own) != group) continue;
    // An rdp record goes through Connect even when the terminal was asked for.
    bool terminal = inTerminal && store::NormalizeType(c.Type) != "rdp";
    auto answer = terminal ? ConnectInTerminal(c.ID) : Connect(c.ID);
    // A failure is counted and the loop goes on, so one bad host does not keep the rest from
    // opening.
    answer ? ++opened : ++failed;
    nlohmann::json one{{"id", c.ID},
                       {"name", c.Name.empty() ? c.Host : c.Name},
                       {"ok", static_cast<bool>(answer)},
                       {"message", answer ? *answer : answer.error().message}};
    if (auto ctx = app_.ctx()) ctx->Emit("remote:connect-one", nlohmann::json::array({one}));
  }
  // No match at all is an error, but failed connections are not: with 5 matches and 2 failures the
  // call succeeds and its text says 3 opened, 2 failed.
  if (opened + failed == 0) return tl::unexpected(pellmor::Error{"分组「" + group + "」中没有远程"});
  if (failed == 0) return fmt::format("已打开 {} 个远程", opened);
  return fmt::format("已打开 {} 个远程，{} 个失败", opened, failed);
}

std::vector<std::string> RemoteMethods::DetectTerminals() { return remote::DetectTerminals(); }

}  // namespace app

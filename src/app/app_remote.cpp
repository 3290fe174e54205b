/*
 * Serves the page's work on remote-host records: listing and editing, probing, and opening them in
 * the remote-desktop client or Xshell. Records are read inside App::withStore and copied out;
 * probes, session files and program starts follow after it returns. Connect and ExportSessionFile
 * share readTarget and the same file writers, and the normalized record type decides between an
 * .rdp file and an Xshell session. SessionGuard links a record to the process started for it.
 */
#include "app/app_remote.h"

#include <chrono>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "remote/legacy_sessions.h"
#include "remote/pool.h"
#include "remote/rdp_launch.h"
#include "remote/session.h"
#include "remote/xshell_launch.h"
#include "store/record_checks.h"
#include "store/settings_normalize.h"

namespace app {

Expected<std::vector<store::ConnectionEntry>> RemoteMethods::ListConnections() {
  return app_.withStore([&](store::DB& db) { return store::ListConnectionEntries(db); });
}

Expected<store::Connection> RemoteMethods::GetConnection(int64_t id) {
  return app_.withStore([&](store::DB& db) { return store::GetConnection(db, id); });
}

// Tells a missing password from an empty one: without the key the stored password is kept, while
// "password": "" clears it.
void from_json(const nlohmann::json& j, ConnectionUpdate& u) {
  u.record = j.get<store::Connection>();
  u.passwordGiven = j.is_object() && j.contains("password");
}

Expected<int64_t> RemoteMethods::SaveConnection(ConnectionUpdate u) {
  store::Connection& c = u.record;
  // Name and port are checked before the store is touched, so a bad record changes nothing.
  if (auto s = store::CheckRecordName(c.Name); !s) return tl::unexpected(s.error());
  if (auto s = store::CheckPort(c.Port); !s) return tl::unexpected(s.error());
  return app_.withStore([&](store::DB& db) -> Expected<int64_t> {
    auto held = db.Acquire();  // the kept password and the update as one step
    // A new record, with ID 0, has no stored password to keep and is saved as sent.
    if (c.ID != 0 && !u.passwordGiven) {
      auto stored = store::GetConnection(db, c.ID);
      // If the old record cannot be read the save stops, since going on would overwrite its
      // password with an empty one.
      if (!stored) return tl::unexpected(stored.error());
      c.Password = std::move(stored->Password);
    }
    c.Type = store::NormalizeType(c.Type);
    return store::SaveConnection(db, std::move(c));
  });
}

Status RemoteMethods::MoveConnection(int64_t id, int delta) {
  return app_.withStore([&](store::DB& db) { return store::MoveConnection(db, id, delta); });
}

Status RemoteMethods::ReorderConnections(const std::string& group, const std::vector<int64_t>& ids) {
  return app_.withStore([&](store::DB& db) { return store::ReorderConnections(db, group, ids); });
}

Status RemoteMethods::DeleteConnection(int64_t id) {
  return app_.withStore([&](store::DB& db) { return store::DeleteConnection(db, id); });
}

namespace {
constexpr std::chrono::milliseconds kProbeTimeout{900};
}

Expected<remote::Result> RemoteMethods::CheckOnline(int64_t id) {
  auto c = app_.withStore([&](store::DB& db) { return store::GetConnection(db, id); });
  if (!c) return tl::unexpected(c.error());
  // The probe runs after withStore has returned, on a copy of the record, as it may wait up to the
  // full 900 ms.
  remote::Result r = remote::CheckTCP(c->Host, c->Port, kProbeTimeout);
  // CheckTCP is given only host and port, so the record's id is filled in here for the page to
  // match.
  r.ID = id;
  return r;
}

Expected<std::vector<remote::Result>> RemoteMethods::CheckAllOnline() {
  auto list = app_.withStore([&](store::DB& db) { return store::ListConnections(db); });
  if (!list) return tl::unexpected(list.error());
  std::vector<remote::Job> jobs;
  jobs.reserve(list->size());
  for (const auto& c : *list) jobs.push_back({c.ID, c.Host, c.Port});
  // The context is fetched anew for each result; without one the push is skipped and the probing
  // goes on. The event carries an array holding the single result.
  return remote::CheckAll(jobs, kProbeTimeout, [this](const remote::Result& r) {
    if (auto ctx = app_.ctx()) ctx->Emit("remote:ping-one", nlohmann::json::array({r}));
  });
}

remote::RdpOptions rdpOptionsFromConn(const store::Connection& c, const std::string& launchMode) {
  // The values are matched by position, so their order must follow the fields of RdpOptions; two
  // swapped neighbours of the same type would still compile.
  return remote::RdpOptions{c.Name,        c.Host,          c.Username, c.Port,         c.RdpMode,
                            c.RdpWidth,    c.RdpHeight,     c.RdpColor, c.RdpClipboard, c.RdpDrives,
                            c.RdpPrinters, c.RdpSmartCards, c.RdpAudio, c.RdpMic,       launchMode};
}

namespace {

// What Connect and ExportSessionFile read before they write anything.
struct Target {
  store::Connection conn;
  store::Settings settings;
};

// Record and settings are read in one withStore call and moved out, so the caller owns both and
// can write files and start programs without the store.
Expected<Target> readTarget(App& app, int64_t id) {
  return app.withStore([&](store::DB& db) -> Expected<Target> {
    auto c = store::GetConnection(db, id);
    if (!c) return tl::unexpected(c.error());
    auto s = store::GetSettings(db);
    if (!s) return tl::unexpected(s.error());
    return Target{std::move(*c), std::move(*s)};
  });
}

std::string ProtocolOf(const store::Connection& c) { return remote::NormalizeProtocol(store::NormalizeType(c.Type)); }

// The configured terminal program, else the first installation found ("" when none).
std::string XshellProgram(const store::Settings& s) {
  // A configured path is taken as it is, without a search for installations.
  if (!s.XshellPath.empty()) return s.XshellPath;
  auto found = remote::FindXshellCandidates();
  return found.empty() ? "" : found.front();
}

// The record's session file, its password sealed for the system the program runs in.
Expected<std::string> WriteSession(const std::string& folder, const Target& t, const std::string& program) {
  const store::Connection& c = t.conn;
  // The session's password depends on the user SID of the system the program runs in, so the
  // program must be known before the file is written.
  return remote::WriteSessionFile(folder, remote::RecordFileStem(c.ID, c.Name), c.Host, c.Port, c.Username, c.Password,
                                  t.settings.MasterPassword, ProtocolOf(c), remote::SessionUserSID(program));
}

}  // namespace

// Clean-up runs on every request for the folder, before a new session file is written.
std::string RemoteMethods::sessionsDir() {
  remote::RemoveLegacySessionsBesideExe();
  return remote::SessionsDir();
}

Expected<std::string> RemoteMethods::Connect(int64_t id) {
  auto target = readTarget(app_, id);
  if (!target) return tl::unexpected(target.error());
  const store::Connection& c = target->conn;
  // The record's id makes the key, for example "c:7", so renaming a record or changing its host
  // does not cut the link to its session.
  std::string key = fmt::format("c:{}", id);
  std::string title = c.Name.empty() ? c.Host : c.Name;

  if (store::NormalizeType(c.Type) == "rdp") {
    // Asked before anything is written: when the open client can be brought forward, no file is
    // made and no second client starts.
    if (guard_.TryFocus(key, title)) return std::string("会话已打开");
    auto opts = rdpOptionsFromConn(c, store::NormalizeRdpLaunchMode(target->settings.RdpLaunchMode));
    // The options hold no password; it goes to LaunchRDP separately, along with the path of this
    // file.
    auto path = remote::WriteRDPFile(sessionsDir(), remote::RecordFileStem(c.ID, c.Name), opts);
    if (!path) return tl::unexpected(path.error());
    auto pid = remote::LaunchRDP(c.Host, c.Username, c.Password, c.Port, *path, opts);
    if (!pid) return tl::unexpected(pid.error());
    // Remembered only after a successful start, so a failed launch leaves no process id behind for
    // a later TryFocus.
    guard_.Remember(key, *pid, title);
    return fmt::format("已启动系统远程桌面（RDP/{}）: {}", c.RdpMode, c.Host);
  }

  // Chosen before the file is written, because WriteSession seals the password to suit this
  // program.
  const std::string program = XshellProgram(target->settings);
  auto file = WriteSession(sessionsDir(), *target, program);
  if (!file) return tl::unexpected(file.error());
  auto pid = remote::LaunchXshell(program, *file);
  if (!pid) return tl::unexpected(pid.error());
  guard_.Remember(key, *pid, title);
  return fmt::format("已启动 Xshell（{}）: {}@{}:{}", ProtocolOf(c), c.Username, c.Host, c.Port);
}

// Uses the same folder, file stem and options as Connect, so it writes the file that Connect
// would, and returns its path.
Expected<std::string> RemoteMethods::ExportSessionFile(int64_t id) {
  auto target = readTarget(app_, id);
  if (!target) return tl::unexpected(target.error());
  const store::Connection& c = target->conn;
  if (store::NormalizeType(c.Type) == "rdp")
    return remote::WriteRDPFile(sessionsDir(), remote::RecordFileStem(c.ID, c.Name),
                                rdpOptionsFromConn(c, store::NormalizeRdpLaunchMode(target->settings.RdpLaunchMode)));
  // The program is looked up though it is not started, as the sealed password depends on it.
  return WriteSession(sessionsDir(), *target, XshellProgram(target->settings));
}

std::vector<std::string> RemoteMethods::DetectXshell() { return remote::FindXshellCandidates(); }

// The names are written out as strings and do not follow a renamed method; callers rely on them as
// they stand.
void BindRemote(shell::Registry& registry, RemoteMethods& m) {
  registry.Bind("ListConnections", &m, &RemoteMethods::ListConnections);
  registry.Bind("GetConnection", &m, &RemoteMethods::GetConnection);
  registry.Bind("SaveConnection", &m, &RemoteMethods::SaveConnection);
  registry.Bind("MoveConnection", &m, &RemoteMethods::MoveConnection);
  registry.Bind("ReorderConnections", &m, &RemoteMethods::ReorderConnections);
  registry.Bind("DeleteConnection", &m, &RemoteMethods::DeleteConnection);
  registry.Bind("CheckOnline", &m, &RemoteMethods::CheckOnline);
  registry.Bind("CheckAllOnline", &m, &RemoteMethods::CheckAllOnline);
  registry.Bind("Connect", &m, &RemoteMethods::Connect);
  registry.Bind("ExportSessionFile", &m, &RemoteMethods::ExportSessionFile);
  registry.Bind("DetectXshell", &m, &RemoteMethods::DetectXshell);
  registry.Bind("ConnectInTerminal", &m, &RemoteMethods::ConnectInTerminal);
  registry.Bind("ConnectGroup", &m, &RemoteMethods::ConnectGroup);
  registry.Bind("DetectTerminals", &m, &RemoteMethods::DetectTerminals);
}

}  // namespace app

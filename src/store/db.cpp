#include "store/db.h"

#include <fmt/format.h>

#include "common/text.h"
#include "platform/files.h"
#include "store/crypto.h"
#include "store/data_key.h"
#include "store/schema.h"

namespace store {

using pellmor::Error;
using pellmor::Fail;

namespace {

constexpr const char* kStoreName = "Pellmor.db";
// Earlier names of the store file, taken over in this order.
constexpr const char* kLegacyNames[] = {"Pellgrove.db", "Tollgrove.db", "tollgrove.db", "Wexmoor.db"};
// A working folder holding this file is a development checkout: the store is kept there.
constexpr const char* kDevMarker = "CMakePresets.json";

}  // namespace

std::string ChooseStoreFolder(const std::string& exeDir, const std::string& workDir) {
  std::string dir = platform::CleanPath(exeDir);
  std::string parent = platform::DirName(dir);
  if (pellmor::EqualsIgnoreCaseAscii(platform::BaseName(dir), "bin") &&
      pellmor::EqualsIgnoreCaseAscii(platform::BaseName(parent), "build"))
    return dir;
  if (platform::FileExists(platform::JoinPath(dir, kStoreName)) ||
      platform::FileExists(platform::JoinPath(dir, "Pellgrove.db")))
    return dir;
  if (!workDir.empty() && platform::FileExists(platform::JoinPath(workDir, kDevMarker))) return workDir;
  return dir;
}

Expected<std::string> ResolveStoreFile(const std::string& folder) {
  std::string target = platform::JoinPath(folder, kStoreName);
  if (platform::FileExists(target)) return target;
  for (const char* legacy : kLegacyNames) {
    std::string old = platform::JoinPath(folder, legacy);
    if (!platform::FileExists(old)) continue;
    if (auto mv = platform::RenameFile(old, target); !mv)
      return Fail(
          fmt::format("检测到旧版数据库 {}，但重命名为 Pellmor.db 失败：{}。可能正被同步盘/杀毒软件占用，请关闭后重试",
                      legacy, mv.error().message));
    return target;
  }
  return target;
}

Expected<std::unique_ptr<DB>> DB::OpenBesideExe() {
  std::string folder = ChooseStoreFolder(platform::ExeDir(), platform::WorkingDir());
  auto file = ResolveStoreFile(folder);
  if (!file) return tl::unexpected(file.error());
  return Open(*file);
}

Expected<std::unique_ptr<DB>> DB::Open(const std::string& path) {
  std::unique_ptr<DB> db(new DB(path));
  auto fail = [&](const Error& e) -> Expected<std::unique_ptr<DB>> {
    (void)db->conn_.Close();
    db->removeSideFiles();
    return tl::unexpected(e);
  };
  if (auto s = db->openConnection(); !s) return fail(s.error());
  db->removeSideFiles();
  // A stored key that cannot be read stops the open before the schema steps write anything.
  if (auto s = CheckStoredDataKey(*db); !s) return fail(s.error());
  if (auto s = db->migrate(); !s) return fail(s.error());
  if (auto s = db->ensureDataKey(); !s) return fail(s.error());
  // Locked (a program password wraps the key): the secrets are sealed at the next unlock.
  if (HeldDataKey()) {
    if (auto s = db->migrateEncryptSecrets(); !s) return fail(s.error());
  }
  if (auto s = db->reopen(); !s) return fail(s.error());
  return db;
}

DB::~DB() { (void)Close(); }

Status DB::openConnection() {
  auto c = sqlite::Connection::Open(path_);
  if (!c) return tl::unexpected(c.error());
  // Every statement of the connection waits up to 2.5 s for another process's lock.
  if (auto s = c->Exec("PRAGMA busy_timeout=2500; PRAGMA synchronous=NORMAL;"); !s) return s;
  conn_ = std::move(*c);
  return ensureDeleteJournal();
}

Status DB::ensureDeleteJournal() {
  auto mode = sqlite::QueryText(conn_, "PRAGMA journal_mode;");
  if (!mode) return tl::unexpected(mode.error());
  if (mode->has_value() && pellmor::EqualsIgnoreCaseAscii(**mode, "delete")) return {};
  return conn_.Exec("PRAGMA journal_mode=DELETE;");
}

void DB::removeSideFiles() {
  (void)platform::RemoveFile(path_ + "-wal");
  (void)platform::RemoveFile(path_ + "-shm");
}

ConnGuard DB::Acquire() { return ConnGuard(std::unique_lock(mu_), &conn_); }

Status DB::Ping(std::chrono::milliseconds limit) {
  if (limit.count() <= 0) limit = std::chrono::milliseconds(1500);
  std::unique_lock lock(mu_, std::defer_lock);
  // Still held by another thread of this process after the limit (a long import): the store is
  // at work, not hung, and the page must not reload over it.
  if (!lock.try_lock_for(limit)) return {};
  if (!conn_.IsOpen()) return Fail("db not open");
  auto v = sqlite::QueryInt(conn_, "SELECT 1");
  if (!v) return tl::unexpected(v.error());
  if (!v->has_value()) return Fail("ping: no row");
  return {};
}

int64_t DB::TotalChanges() {
  auto c = Acquire();
  if (!c) return -1;
  auto v = sqlite::QueryInt(*c, "SELECT total_changes();");
  return (v && v->has_value()) ? **v : -1;
}

Status DB::Close() {
  std::unique_lock lock(mu_);
  if (!conn_.IsOpen()) return {};
  (void)ensureDeleteJournal();
  auto st = conn_.Close();
  removeSideFiles();
  return st;
}

Status DB::reopen() {
  std::unique_lock lock(mu_);
  if (!conn_.IsOpen()) return Fail("db not open");
  (void)ensureDeleteJournal();
  if (auto s = conn_.Close(); !s) return s;
  removeSideFiles();
  if (auto s = openConnection(); !s) return s;
  return ensureDataKey();
}

Status DB::migrate() {
  auto c = Acquire();
  if (auto s = c->Exec(schema::kTables); !s) return s;
  if (auto s = ensureFeatureGroupsSchema(); !s) return s;
  if (auto s = ensureSchemaUpToDate(); !s) return s;
  return ensureIndexes();
}

Status DB::ensureIndexes() {
  auto c = Acquire();
  for (const char* sql : schema::kIndexes)
    if (auto s = c->Exec(sql); !s) return s;
  return {};
}

Status DB::ensureSchemaUpToDate() {
  auto c = Acquire();
  auto v = sqlite::QueryInt(*c, "PRAGMA user_version;");
  if (!v) return tl::unexpected(v.error());
  if (v->value_or(0) >= schema::kUserVersion) return seedBuiltInCommands();

  struct Col {
    const char* table;
    const char* column;
    const char* decl;
  };
  static constexpr Col kUpgrade[] = {
      {"connections", "expire_at", "TEXT NOT NULL DEFAULT ''"},
      {"connections", "rdp_mode", "TEXT NOT NULL DEFAULT 'window'"},
      {"connections", "rdp_width", "INTEGER NOT NULL DEFAULT 1600"},
      {"connections", "rdp_height", "INTEGER NOT NULL DEFAULT 900"},
      {"connections", "rdp_color", "INTEGER NOT NULL DEFAULT 32"},
      {"connections", "rdp_clipboard", "INTEGER NOT NULL DEFAULT 1"},
      {"connections", "rdp_drives", "INTEGER NOT NULL DEFAULT 0"},
      {"connections", "rdp_printers", "INTEGER NOT NULL DEFAULT 0"},
      {"connections", "rdp_smartcards", "INTEGER NOT NULL DEFAULT 0"},
      {"connections", "rdp_audio", "INTEGER NOT NULL DEFAULT 0"},
      {"connections", "rdp_mic", "INTEGER NOT NULL DEFAULT 0"},
      {"notes", "color", "TEXT NOT NULL DEFAULT 'gray'"},
      {"databases", "server_version", "TEXT NOT NULL DEFAULT ''"},
      {"connections", "sort", "INTEGER NOT NULL DEFAULT 0"},
  };
  for (const auto& col : kUpgrade)
    if (auto s = ensureColumn(col.table, col.column, col.decl); !s) return s;
  if (auto s = normalizeConnectionSorts(); !s) return s;
  if (auto s = seedBuiltInCommands(); !s) return s;
  return c->Exec(fmt::format("PRAGMA user_version={};", schema::kUserVersion));
}

Status DB::ensureColumn(const char* table, const char* column, const char* declaration) {
  auto c = Acquire();
  auto st = c->Prepare(fmt::format("PRAGMA table_info({})", table));
  if (!st) return tl::unexpected(st.error());
  for (;;) {
    auto row = st->Step();
    if (!row) return tl::unexpected(row.error());
    if (!*row) break;
    if (st->Text(1) == column) return {};
  }
  return c->Exec(fmt::format("ALTER TABLE {} ADD COLUMN {} {}", table, column, declaration));
}

}  // namespace store

#include "store/db.h"

#include <fmt/format.h>

#include <filesystem>
#include <fstream>
#include <regex>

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
// The store's folder inside the user's data folder.
constexpr const char* kDataFolderName = "Pellmor";
// Every statement waits up to 2.5 s for another process's lock.
constexpr const char* kBusyTimeout = "PRAGMA busy_timeout=2500;";
// Earlier names of the store file, taken over in this order.
constexpr const char* kLegacyNames[] = {"Pellgrove.db", "Tollgrove.db", "tollgrove.db", "Wexmoor.db"};
// A working folder is a development checkout of this program when its top-level CMakeLists.txt
// declares the project; a file that many projects share would let any checkout take the store.
bool IsDevCheckout(const std::string& dir) {
  std::string file = platform::JoinPath(dir, "CMakeLists.txt");
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) return false;
  std::ifstream in(file, std::ios::binary);
  std::string head(4096, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<size_t>(in.gcount()));
  static const std::regex kProject(R"((^|\n)\s*project\s*\(\s*pellmor[\s)])", std::regex::icase);
  return std::regex_search(head, kProject);
}

// Start-up waits for the migrations of processes that started at the same time longer than one
// statement waits: failing here ends the process.
constexpr int kMigrationAttempts = 4;
Expected<sqlite::Transaction> beginMigration(sqlite::Connection& c) {
  for (int attempt = 1;; ++attempt) {
    auto tx = sqlite::Transaction::Begin(c, /*immediate=*/true);
    if (tx || attempt == kMigrationAttempts || !sqlite::IsBusy(tx.error())) return tx;
  }
}

// Brings a legacy file to one self-contained file before it is renamed: a crashed writer's hot
// journal is rolled back, rows committed only to its -wal are checkpointed into it, and it is
// left in DELETE mode (which removes the side files). A file that another process still uses in
// WAL mode cannot be switched and answers busy.
Status SettleLegacyFile(const std::string& path) {
  auto c = sqlite::Connection::Open(path);
  if (!c) return tl::unexpected(c.error());
  if (auto s = c->Exec(kBusyTimeout); !s) return s;
  if (auto v = sqlite::QueryInt(*c, "SELECT count(*) FROM sqlite_master;"); !v) return tl::unexpected(v.error());
  auto busy = sqlite::QueryInt(*c, "PRAGMA wal_checkpoint(TRUNCATE);");
  if (!busy) return tl::unexpected(busy.error());
  if (busy->value_or(0) != 0) return Fail(sqlite::kBusyMessage);
  auto mode = sqlite::QueryText(*c, "PRAGMA journal_mode=DELETE;");
  if (!mode) return tl::unexpected(mode.error());
  if (!mode->has_value() || !pellmor::EqualsIgnoreCaseAscii(**mode, "delete")) return Fail(sqlite::kBusyMessage);
  return c->Close();
}

}  // namespace

std::string ChooseStoreFolder(const std::string& exeDir, const std::string& workDir, const std::string& dataHome) {
  std::string dir = platform::CleanPath(exeDir);
  std::string parent = platform::DirName(dir);
  if (pellmor::EqualsIgnoreCaseAscii(platform::BaseName(dir), "bin") &&
      pellmor::EqualsIgnoreCaseAscii(platform::BaseName(parent), "build"))
    return dir;
  // /usr is the package manager's: an installed copy keeps no store there, not even for root.
  bool beside = platform::IsWritableFolder(dir) && dir != "/usr" && !pellmor::StartsWith(dir, "/usr/");
  if (beside && (platform::FileExists(platform::JoinPath(dir, kStoreName)) ||
                 platform::FileExists(platform::JoinPath(dir, "Pellgrove.db"))))
    return dir;
  if (!workDir.empty() && IsDevCheckout(workDir)) return workDir;
  if (beside || dataHome.empty()) return dir;
  return platform::JoinPath(dataHome, kDataFolderName);
}

Expected<std::string> ResolveStoreFile(const std::string& folder) {
  std::string target = platform::JoinPath(folder, kStoreName);
  if (platform::FileExists(target)) return target;
  for (const char* legacy : kLegacyNames) {
    std::string old = platform::JoinPath(folder, legacy);
    if (!platform::FileExists(old)) continue;
    auto failed = [&](const pellmor::Error& e) {
      return Fail(
          fmt::format("检测到旧版数据库 {}，但重命名为 Pellmor.db 失败：{}。可能正被同步盘/杀毒软件占用，请关闭后重试",
                      legacy, e.message));
    };
    if (auto s = SettleLegacyFile(old); !s) return failed(s.error());
    if (auto mv = platform::RenameFile(old, target); !mv) return failed(mv.error());
    return target;
  }
  return target;
}

std::string StoreFolder() {
  return ChooseStoreFolder(platform::ExeDir(), platform::WorkingDir(), platform::UserDataDir());
}

Expected<std::unique_ptr<DB>> DB::OpenChosen() {
  std::string folder = StoreFolder();
  // Only the data folder is made private: a portable copy's own folder stays as the user set it.
  if (std::string dataHome = platform::UserDataDir();
      !dataHome.empty() && folder == platform::JoinPath(dataHome, kDataFolderName)) {
    if (auto made = platform::MakeOwnFolder(folder); !made) return tl::unexpected(made.error());
  }
  auto file = ResolveStoreFile(folder);
  if (!file) return tl::unexpected(file.error());
  return Open(*file);
}

Expected<std::unique_ptr<DB>> DB::Open(const std::string& path) {
  std::unique_ptr<DB> db(new DB(path));
  // A failed open leaves the side files alone: they may be another client's live WAL.
  auto fail = [&](const Error& e) -> Expected<std::unique_ptr<DB>> {
    (void)db->conn_.Close();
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
  if (auto s = c->Exec(kBusyTimeout); !s) return s;
  if (auto s = c->Exec("PRAGMA synchronous=NORMAL;"); !s) return s;
  conn_ = std::move(*c);
  return ensureDeleteJournal();
}

Status DB::ensureDeleteJournal() {
  auto mode = sqlite::QueryText(conn_, "PRAGMA journal_mode;");
  if (!mode) return tl::unexpected(mode.error());
  if (mode->has_value() && pellmor::EqualsIgnoreCaseAscii(**mode, "delete")) return {};
  // The switch answers the mode now in force; another client still in WAL mode keeps it there.
  auto set = sqlite::QueryText(conn_, "PRAGMA journal_mode=DELETE;");
  if (!set) return tl::unexpected(set.error());
  if (!set->has_value() || !pellmor::EqualsIgnoreCaseAscii(**set, "delete")) return Fail(sqlite::kBusyMessage);
  return {};
}

void DB::removeSideFiles() {
  // Only while this connection holds the file alone (an exclusive lock, taken without waiting) and
  // the file is in DELETE mode: a -wal that another client uses holds its committed rows. The mode
  // is read under the lock, when the connection has seen the current file header.
  if (!conn_.IsOpen() || !conn_.Exec("PRAGMA busy_timeout=0;")) return;
  if (conn_.Exec("BEGIN EXCLUSIVE;")) {
    auto mode = sqlite::QueryText(conn_, "PRAGMA journal_mode;");
    if (mode && mode->has_value() && pellmor::EqualsIgnoreCaseAscii(**mode, "delete")) {
      (void)platform::RemoveFile(path_ + "-wal");
      (void)platform::RemoveFile(path_ + "-shm");
    }
    (void)conn_.Exec("COMMIT;");
  }
  (void)conn_.Exec(kBusyTimeout);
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
  removeSideFiles();
  return conn_.Close();
}

Status DB::reopen() {
  std::unique_lock lock(mu_);
  if (!conn_.IsOpen()) return Fail("db not open");
  (void)ensureDeleteJournal();
  removeSideFiles();
  if (auto s = conn_.Close(); !s) return s;
  if (auto s = openConnection(); !s) return s;
  return ensureDataKey();
}

Status DB::migrate() {
  auto c = Acquire();
  // One write transaction: processes opening the store together (main, launcher, second starts)
  // take turns instead of interleaving their read-then-write steps, none starves behind another's
  // many small commits, and a failed step leaves no half-upgraded store.
  auto tx = beginMigration(*c);
  if (!tx) return tl::unexpected(tx.error());
  if (auto s = c->Exec(schema::kTables); !s) return s;
  if (auto s = ensureFeatureGroupsSchema(); !s) return s;
  if (auto s = ensureSchemaUpToDate(); !s) return s;
  // Columns added after the last schema version: looked for on every open, so the version number
  // older programs know stays as it is.
  if (auto s = ensureColumn("databases", "read_only", "INTEGER NOT NULL DEFAULT 0"); !s) return s;
  if (auto s = ensureColumn("databases", "create_if_missing", "INTEGER NOT NULL DEFAULT 0"); !s) return s;
  if (auto s = ensureColumn("connections", "ssh_alias", "TEXT NOT NULL DEFAULT ''"); !s) return s;
  if (auto s = ensureColumn("databases", "tunnel_host_id", "INTEGER NOT NULL DEFAULT 0"); !s) return s;
  if (auto s = ensureIndexes(); !s) return s;
  return tx->Commit();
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

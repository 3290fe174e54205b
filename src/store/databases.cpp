/*
 * Converts database connection profiles between JSON, the Database record and rows of the
 * databases table. SaveDatabase normalises a record, makes sure its group exists and seals the
 * password before it writes; ListDatabases and GetDatabase read rows back through scanDatabase,
 * which opens the password and fills in defaults. Engine names pass through NormalizeEngine on
 * both the write and the read path, so older spellings in the table still come out in the
 * canonical form. Each operation holds the store's connection through db.Acquire() while its
 * statements run.
 */
#include "store/databases.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "common/json_fields.h"
#include "common/text.h"
#include "store/crypto.h"
#include "store/groups.h"

namespace store {

using nlohmann::json;
using pellmor::Fail;

namespace {

constexpr const char* kNoSuchDatabase = "数据库连接不存在";

// Column order of scanDatabase.
constexpr const char* kSelectProfileColumns =
    "SELECT id, name, engine, host, port, username, password, db_name, server_version, group_name, remark, "
    "updated_at, read_only, create_if_missing, tunnel_host_id FROM databases";

// Reads columns by index, so the numbers here must follow kSelectProfileColumns; a new column goes
// at the end of both. A password without the sealed prefix is passed on as stored.
Database scanDatabase(const sqlite::Statement& st) {
  Database d;
  d.ID = st.Int(0);
  d.Name = st.Text(1);
  d.Engine = st.Text(2);
  d.Host = st.Text(3);
  d.Port = st.Int(4);
  d.Username = st.Text(5);
  d.Password = st.Text(6);
  d.DBName = st.Text(7);
  d.ServerVersion = st.Text(8);
  d.GroupName = st.Text(9);
  d.Remark = st.Text(10);
  d.UpdatedAt = st.Text(11);
  d.ReadOnly = st.Int(12) != 0;
  d.CreateIfMissing = st.Int(13) != 0;
  // Clamps from below: a stored -7 becomes -1 (kTunnelHostGone), while 0 (no tunnel) and real ids
  // pass unchanged.
  d.TunnelHostID = std::max(kTunnelHostGone, st.Int(14));
  // A password sealed under a key that is gone reads as empty; the profile itself still reads.
  if (d.Password.size() > 3 && pellmor::StartsWith(d.Password, "TG1:")) {
    auto plain = DecryptSecret(d.Password);
    d.Password = plain ? std::move(*plain) : std::string();
  }
  d.Engine = NormalizeEngine(d.Engine);
  // A stored port of 0 reads as 5432 for "postgres" but stays 0 for "sqlite", whose default is 0.
  if (d.Port < 1) d.Port = DefaultDBPort(d.Engine);
  if (d.GroupName.empty()) d.GroupName = kDefaultGroup;
  return d;
}

}  // namespace

void to_json(json& j, const Database& d) {
  j = json{{"id", d.ID},
           {"name", d.Name},
           {"engine", d.Engine},
           {"host", d.Host},
           {"port", d.Port},
           {"username", d.Username},
           {"password", d.Password},
           {"dbName", d.DBName},
           {"serverVersion", d.ServerVersion},
           {"groupName", d.GroupName},
           {"remark", d.Remark},
           {"updatedAt", d.UpdatedAt}};
  // These three keys appear only when they differ from their defaults. from_json reads a missing
  // key as that same default, so leaving them out loses nothing. A gone tunnel host (-1) is not 0
  // and is written.
  if (d.ReadOnly) j["readOnly"] = true;
  if (d.CreateIfMissing) j["createIfMissing"] = true;
  if (d.TunnelHostID != 0) j["tunnelHostId"] = d.TunnelHostID;
}

void from_json(const json& j, Database& d) {
  // Resetting first keeps values of a reused record from surviving. Input that is not an object
  // therefore gives an empty record, whose ID 0 makes SaveDatabase insert.
  d = Database{};
  if (!j.is_object()) return;
  d.ID = pellmor::JsonInt(j, "id");
  d.Name = pellmor::JsonText(j, "name");
  d.Engine = pellmor::JsonText(j, "engine");
  d.Host = pellmor::JsonText(j, "host");
  d.Port = pellmor::JsonInt(j, "port");
  d.Username = pellmor::JsonText(j, "username");
  d.Password = pellmor::JsonText(j, "password");
  d.DBName = pellmor::JsonText(j, "dbName");
  d.ServerVersion = pellmor::JsonText(j, "serverVersion");
  d.GroupName = pellmor::JsonText(j, "groupName");
  d.Remark = pellmor::JsonText(j, "remark");
  d.UpdatedAt = pellmor::JsonText(j, "updatedAt");
  d.ReadOnly = pellmor::JsonBool(j, "readOnly");
  d.CreateIfMissing = pellmor::JsonBool(j, "createIfMissing");
  d.TunnelHostID = pellmor::JsonInt(j, "tunnelHostId");
}

// Trims and lowers the text before comparing, so " PostgreSQL " gives "postgres" and "MSSQL" gives
// "sqlserver". The results map to themselves, so applying it again changes nothing.
std::string NormalizeEngine(std::string_view engine) {
  const std::string e = pellmor::ToLowerAscii(pellmor::Trim(engine));
  if (e == "mariadb") return "mariadb";
  if (e == "postgres" || e == "postgresql") return "postgres";
  if (e == "sqlserver" || e == "mssql") return "sqlserver";
  if (e == "sqlite" || e == "sqlite3") return "sqlite";
  if (e == "redis") return "redis";
  if (e == "mongodb" || e == "mongo") return "mongodb";
  return "mysql";
}

int64_t DefaultDBPort(std::string_view engine) {
  // Normalising here lets callers pass an alias: "mssql" finds 1433. "mysql" and "mariadb" both
  // fall through to 3306.
  const std::string e = NormalizeEngine(engine);
  if (e == "postgres") return 5432;
  if (e == "sqlserver") return 1433;
  if (e == "sqlite") return 0;
  if (e == "redis") return 6379;
  if (e == "mongodb") return 27017;
  return 3306;
}

Expected<std::vector<Database>> ListDatabases(DB& db) {
  auto c = db.Acquire();
  // Sorting uses the stored group_name, before scanDatabase replaces an empty one with the default
  // group.
  auto st = c->Prepare(std::string(kSelectProfileColumns) + " ORDER BY group_name, name");
  if (!st) return tl::unexpected(st.error());
  return sqlite::CollectRows(*st, scanDatabase);
}

Expected<Database> GetDatabase(DB& db, int64_t id) {
  auto c = db.Acquire();
  auto st = c->Prepare(std::string(kSelectProfileColumns) + " WHERE id=?");
  if (!st) return tl::unexpected(st.error());
  st->BindAll(id);
  // Step has three outcomes: an error, false when no row matches the id, and true when a row is
  // ready for scanDatabase.
  auto row = st->Step();
  if (!row) return tl::unexpected(row.error());
  if (!*row) return Fail(kNoSuchDatabase);
  return scanDatabase(*st);
}

Expected<int64_t> SaveDatabase(DB& db, Database d) {
  // An edit of a profile that is gone goes nowhere: it must not be reported as saved (nor leave
  // its group behind).
  if (d.ID != 0) {
    if (auto found = GetDatabase(db, d.ID); !found) return tl::unexpected(found.error());
  }
  const std::string now = pellmor::NowStamp();
  // Must come before the "sqlite" comparison below, which would miss an alias such as "sqlite3".
  d.Engine = NormalizeEngine(d.Engine);
  d.GroupName = GroupNameOrDefault(d.GroupName);
  (void)EnsureFeatureGroup(db, "database", d.GroupName);
  if (d.Port <= 0) d.Port = DefaultDBPort(d.Engine);
  // A file on this machine has no host to tunnel through.
  if (d.Engine == "sqlite") d.TunnelHostID = 0;
  if (d.TunnelHostID < 0) d.TunnelHostID = kTunnelHostGone;
  // Sealing comes before the write, so a failure here returns without touching the profile's row.
  auto sealed = EncryptSecret(d.Password);
  if (!sealed) return tl::unexpected(sealed.error());

  auto conn = db.Acquire();
  if (d.ID == 0) {
    auto st = conn->Prepare(
        "INSERT INTO databases(name, engine, host, port, username, password, db_name, server_version, "
        "group_name, remark, updated_at, read_only, create_if_missing, tunnel_host_id) "
        "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    if (!st) return tl::unexpected(st.error());
    // The stamp bound is now, not the caller's d.UpdatedAt, and the password is the sealed text,
    // not d.Password.
    st->BindAll(d.Name, d.Engine, d.Host, d.Port, d.Username, *sealed, d.DBName, d.ServerVersion, d.GroupName, d.Remark,
                now, d.ReadOnly, d.CreateIfMissing, d.TunnelHostID);
    if (auto s = st->Run(); !s) return tl::unexpected(s.error());
    // The last insert id belongs to the connection; the guard still held in conn keeps another
    // thread's insert from replacing it.
    return conn->LastInsertId();
  }
  auto st = conn->Prepare(
      "UPDATE databases SET name=?, engine=?, host=?, port=?, username=?, password=?, db_name=?, "
      "server_version=?, group_name=?, remark=?, updated_at=?, read_only=?, create_if_missing=?, tunnel_host_id=? "
      "WHERE id=?");
  if (!st) return tl::unexpected(st.error());
  // Values follow the order of the SET list, with the id last for the WHERE clause.
  st->BindAll(d.Name, d.Engine, d.Host, d.Port, d.Username, *sealed, d.DBName, d.ServerVersion, d.GroupName, d.Remark,
              now, d.ReadOnly, d.CreateIfMissing, d.TunnelHostID, d.ID);
  if (auto s = st->Run(); !s) return tl::unexpected(s.error());
  // SQLite counts matched rows even when their values stay the same, so 0 means the row vanished
  // after the check at the top, for example through another process.
  if (conn->Changes() == 0) return Fail(kNoSuchDatabase);
  return d.ID;
}

// Removes only the profile; no statement here touches its group, which stays listed even when this
// was its last member.
Status DeleteDatabase(DB& db, int64_t id) {
  auto c = db.Acquire();
  auto st = c->Prepare("DELETE FROM databases WHERE id=?");
  if (!st) return tl::unexpected(st.error());
  st->BindAll(id);
  return st->Run();
}

}  // namespace store

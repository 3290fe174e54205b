#pragma once
// Database profiles (table databases): one database server or SQLite file each, in groups of kind
// "database". Passwords are sealed in the table and plain in the record.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "common/expected.h"
#include "store/db.h"

namespace store {

// No host ever has this id: a profile that names it goes through a host that is not here.
inline constexpr int64_t kTunnelHostGone = -1;

struct Database {
  int64_t ID = 0;
  std::string Name;
  std::string Engine;
  std::string Host;
  int64_t Port = 0;
  std::string Username;
  std::string Password;
  std::string DBName;
  std::string ServerVersion;
  std::string GroupName;
  std::string Remark;
  std::string UpdatedAt;
  // Changes through the page are refused and statements run read-only where the engine can
  // enforce it. Left out of the JSON when false.
  bool ReadOnly = false;
  // A SQLite file that is not there is made on first use; otherwise a mistyped path is an error,
  // never a new empty database. Left out of the JSON when false.
  bool CreateIfMissing = false;
  // The id of the saved SSH host whose forward every call goes through (0: none); host and port
  // are then as that host sees them. Left out of the JSON when 0. kTunnelHostGone: a host that a
  // restored backup named and this store does not have.
  int64_t TunnelHostID = 0;
};

void to_json(nlohmann::json& j, const Database& d);
// Missing keys and values of the wrong type read as zero values.
void from_json(const nlohmann::json& j, Database& d);

// One of "mysql", "mariadb", "postgres", "sqlserver", "sqlite", "redis", "mongodb"; anything
// else (the empty text included) is "mysql".
[[nodiscard]] std::string NormalizeEngine(std::string_view engine);
// Default port of the engine after NormalizeEngine; 0 for SQLite.
[[nodiscard]] int64_t DefaultDBPort(std::string_view engine);

// All profiles ordered by group and name. A sealed password that no longer opens reads as "".
[[nodiscard]] Expected<std::vector<Database>> ListDatabases(DB& db);
// The store's not-found error when the id does not exist.
[[nodiscard]] Expected<Database> GetDatabase(DB& db, int64_t id);
// Inserts when ID is 0, else updates that id (an id that is gone writes nothing and is no error);
// the record's id.
[[nodiscard]] Expected<int64_t> SaveDatabase(DB& db, Database d);
// A missing id is no error.
[[nodiscard]] Status DeleteDatabase(DB& db, int64_t id);

}  // namespace store

#pragma once
// Choosing and opening the client of a profile's engine, the "connect" test, and the
// reachability of a SQLite profile's file.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "dbquery/handle.h"
#include "dbquery/types.h"

namespace dbquery {

enum class Family { SQL, Redis, Mongo };

// Lower-cased and trimmed engine text.
[[nodiscard]] std::string engineOf(const ConnParams& p);
[[nodiscard]] Family familyOf(const std::string& engine);
// A port above 0 stays; otherwise the engine's default (0 for SQLite).
[[nodiscard]] ConnParams NormalizePort(ConnParams p);

[[nodiscard]] bool isMySQLLegacy(std::string_view hint);
[[nodiscard]] bool isMySQLModern(std::string_view hint);
[[nodiscard]] bool isMSSQLLegacy(std::string_view hint);
[[nodiscard]] bool isMSSQLModern(std::string_view hint);

// The ODBC drivers of the compatibility paths, by the names they are registered under.
inline constexpr const char* kMySQLODBCDriver = "MySQL ODBC 3.51 Driver";
inline constexpr const char* kMSSQLODBCDriver = "SQL Server";

// The direct client's error says the server is older than MySQL 4.1.
[[nodiscard]] bool isMySQLPre41Err(std::string_view text);
// The direct client's error says the SQL Server pre-login failed (SQL Server 2000 and 2005).
[[nodiscard]] bool isMSSQLPreloginErr(std::string_view text);

// A value for an ODBC connection text: as it is, or in braces when it holds ";", "{" or "}".
[[nodiscard]] std::string odbcEscapeValue(std::string_view value);

// The ODBC connection texts of the compatibility paths (they carry the password: never logged).
[[nodiscard]] std::string mysqlODBCConnText(const ConnParams& p, std::string_view charset);
[[nodiscard]] std::string mssqlODBCConnText(const ConnParams& p);

// Tests have no SQL Server: they put a recording handle in place of both SQL Server clients (an
// empty function brings the clients back).
using Opener = std::function<Expected<std::unique_ptr<Handle>>(const ConnParams&, Deadline)>;
void replaceMSSQLClientsForTests(Opener opener);

[[nodiscard]] Deadline deadlineIn(std::chrono::seconds s);
// The handle of a SQL engine, connected, with its fallbacks.
[[nodiscard]] Expected<std::unique_ptr<Handle>> openSQL(const ConnParams& p, Deadline deadline);

// Milliseconds since a start time.
[[nodiscard]] int64_t elapsedMs(Clock::time_point start);

[[nodiscard]] Result Ping(ConnParams p);

struct FileCheck {
  bool online = false;
  std::string message;
};
[[nodiscard]] FileCheck checkSQLiteFile(std::string_view dbName);

}  // namespace dbquery

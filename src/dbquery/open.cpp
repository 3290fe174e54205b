/*
 * Opens connections for every supported SQL engine, tests connections of all engine families, and
 * interprets the engine name and version hint that steer both. openSQL is the single entry for
 * SQL: it picks the opener by engine, and for MySQL and SQL Server the hint decides between the
 * native client, ODBC, or native with ODBC as a fallback. All attempts of one call share one
 * absolute deadline, so time spent on the first is missing from the next. Callers run
 * NormalizePort first so that the port is filled in.
 */
#include "dbquery/open.h"

#include <cstdio>
#include <filesystem>

#include <fmt/format.h>

#include "common/text.h"
#include "dbquery/drivers.h"
#include "dbquery/errors.h"
#include "dbquery/mongo.h"
#include "dbquery/redis.h"
#include "dbquery/sql_client.h"
#include "platform/os_text.h"

namespace dbquery {

namespace {

// Hints are compared trimmed and in lower case, so " ODBC " equals "odbc".
std::string hintOf(std::string_view hint) { return pellmor::ToLowerAscii(pellmor::Trim(hint)); }

// Expects the lower-case name from engineOf; an unknown engine is shown as it stands.
std::string displayName(const std::string& engine) {
  if (engine == "mysql") return "MySQL";
  if (engine == "mariadb") return "MariaDB";
  if (engine == "postgres") return "PostgreSQL";
  if (engine == "sqlserver") return "SQL Server";
  if (engine == "sqlite" || engine == "sqlite3") return "SQLite";
  if (engine == "redis") return "Redis";
  if (engine == "mongodb") return "MongoDB";
  return engine;
}

// Gives the file for SQLite, otherwise text such as root@db1:3306, or db1:3306 without a user. The
// password is left out because this text is shown to the user.
std::string connectTarget(const ConnParams& p, const std::string& engine) {
  if (engine == "sqlite" || engine == "sqlite3") return p.DBName;
  std::string t = p.Username.empty() ? "" : p.Username + "@";
  return t + p.Host + ":" + std::to_string(p.Port);
}

// A driver of the SQL client module; when the module cannot be had, why, in the engine's name.
template <class Driver, class... Args>
HandleOrError openWith(std::string_view engine, Driver PellmorSqlModule::*driver, const Args&... args) {
  // The module is asked for on every open, so an engine that needs it reports its absence as a
  // connection error.
  auto client = SqlClient();
  if (!client) return pellmor::Fail(fmt::format("{} 客户端不可用：{}", engine, client.error().message));
  return ((*client)->*driver)(args...);
}

// `latin1` has to agree with the character set named in `connText`; openMySQLODBC sets it only
// together with CHARSET=latin1.
HandleOrError openODBC(std::string_view engine, const std::string& connText, bool latin1, Deadline deadline) {
  return openWith(engine, &PellmorSqlModule::openODBC, connText, latin1, deadline);
}

// Opened, then pinged; a handle that does not answer is closed.
Expected<std::unique_ptr<Handle>> openAndPing(Expected<std::unique_ptr<Handle>> h) {
  if (!h) return h;
  if (auto s = (*h)->Ping(); !s) return tl::unexpected(s.error());
  return h;
}

// The server's version number below 4.1 (read with SELECT VERSION()): it has no UTF-8, and the
// driver then skips its character set without a word.
bool olderThan41(Handle& h) {
  // Only the first two numbers count: 4.0.27 is older, while 4.1.22 and 5.7.44 are not. If the
  // query fails or the text has no such numbers, the server is taken as new enough and the open
  // connection is kept.
  auto rows = h.Query("SELECT VERSION()");
  std::vector<Value> row;
  if (!rows || !(*rows)->Next(row).value_or(false) || row.empty()) return false;
  int major = 0, minor = 0;
  if (std::sscanf(row[0].s.c_str(), "%d.%d", &major, &minor) != 2) return false;
  return major < 4 || (major == 4 && minor < 1);
}

// The driver's UTF-8 character sets first (utf8mb4, then utf8 for a driver or server that does not
// know utf8mb4); latin1 for a server too old for either.
Expected<std::unique_ptr<Handle>> openMySQLODBC(const ConnParams& p, Deadline deadline) {
  const std::string engine = displayName(engineOf(p));
  auto h = openODBC(engine, mysqlODBCConnText(p, "utf8mb4"), false, deadline);
  // Only an error that mentions the character set earns a second try; a wrong password or an
  // unreachable host would fail the same way again.
  if (!h && pellmor::ToLowerAscii(h.error().message).find("character set") != std::string::npos)
    h = openODBC(engine, mysqlODBCConnText(p, "utf8"), false, deadline);
  if (!h || !olderThan41(**h)) return h;
  // The UTF-8 connection is closed before the latin1 one is opened, so the server does not have to
  // hold both.
  h->reset();
  return openODBC(engine, mysqlODBCConnText(p, "latin1"), true, deadline);
}

Expected<std::unique_ptr<Handle>> openMSSQLODBC(const ConnParams& p, Deadline deadline) {
  return openODBC("SQL Server", mssqlODBCConnText(p), false, deadline);
}

// With hint 4.0 only ODBC is used, and with 8.0 only the native client. An empty hint tries the
// native client first and turns to ODBC only when the error shows the older login protocol.
Expected<std::unique_ptr<Handle>> openMySQL(const ConnParams& p, Deadline deadline) {
  if (isMySQLLegacy(p.ServerVersion)) return openAndPing(openMySQLODBC(p, deadline));
  auto direct = openAndPing(openWith(displayName(engineOf(p)), &PellmorSqlModule::openNativeMySQL, p, deadline));
  if (direct || isMySQLModern(p.ServerVersion) || !isMySQLPre41Err(direct.error().message)) return direct;
  auto odbc = openAndPing(openMySQLODBC(p, deadline));
  if (odbc) return odbc;
  // Both errors are kept, since the native one explains why ODBC was tried at all.
  return pellmor::Fail(fmt::format("{}；ODBC 回退失败: {}（请安装 MySQL ODBC 3.51 Driver，或将版本选为 4.0）",
                                   direct.error().message, odbc.error().message));
}

// Holds one opener for the whole process; an empty one means that none is set. The local static is
// created on first use.
Opener& mssqlReplacement() {
  static Opener opener;
  return opener;
}

// A replacement set for tests comes before any version hint. Otherwise 2000 goes to ODBC alone,
// 2019 to the native client alone, and an unclear hint falls back to ODBC only after a login
// handshake error.
Expected<std::unique_ptr<Handle>> openMSSQL(const ConnParams& p, Deadline deadline) {
  if (mssqlReplacement()) return openAndPing(mssqlReplacement()(p, deadline));
  if (isMSSQLLegacy(p.ServerVersion)) return openAndPing(openMSSQLODBC(p, deadline));
  auto direct = openAndPing(openWith("SQL Server", &PellmorSqlModule::openNativeMSSQL, p, deadline));
  if (direct || isMSSQLModern(p.ServerVersion) || !isMSSQLPreloginErr(direct.error().message)) return direct;
  auto odbc = openAndPing(openMSSQLODBC(p, deadline));
  if (odbc) return odbc;
  return pellmor::Fail(fmt::format("{}；ODBC 回退失败: {}（请确认已安装「SQL Server」ODBC 驱动，版本可选 2000）",
                                   direct.error().message, odbc.error().message));
}

// A driver name inside the braces of "Driver={...}".
std::string driverName(std::string_view name) {
  // A closing brace would end the driver name early, so it is doubled; the caller supplies the
  // outer braces.
  std::string out;
  for (char c : name) {
    out += c;
    if (c == '}') out += '}';
  }
  return out;
}

std::string hostOr127(const ConnParams& p) {
  std::string host = pellmor::Trim(p.Host);
  return host.empty() ? "127.0.0.1" : host;
}

}  // namespace

std::string engineOf(const ConnParams& p) { return pellmor::ToLowerAscii(pellmor::Trim(p.Engine)); }

// Compares exact lower-case names, so pass the result of engineOf. Everything that is not Redis or
// MongoDB counts as SQL, including unknown names, which openSQL then refuses.
Family familyOf(const std::string& engine) {
  if (engine == "redis") return Family::Redis;
  if (engine == "mongodb") return Family::Mongo;
  return Family::SQL;
}

// A port above 0 is kept. Zero and negative values are replaced by the engine's usual port, with
// MySQL's 3306 for names not listed.
ConnParams NormalizePort(ConnParams p) {
  if (p.Port > 0) return p;
  const std::string e = engineOf(p);
  p.Port = e == "redis"       ? 6379
           : e == "sqlite"    ? 0
           : e == "mongodb"   ? 27017
           : e == "postgres"  ? 5432
           : e == "sqlserver" ? 1433
                              : 3306;
  return p;
}

// Legacy and modern are two separate tests, not opposites: an empty hint is neither, and that is
// the case in which openMySQL may fall back.
bool isMySQLLegacy(std::string_view hint) {
  return pellmor::OneOf(hintOf(hint), {"4", "40", "4.0", "odbc", "compat", "legacy"});
}

bool isMySQLModern(std::string_view hint) {
  const std::string h = hintOf(hint);
  return pellmor::OneOf(h, {"5.0+", "modern", "native"}) || pellmor::StartsWith(h, "5.") ||
         pellmor::StartsWith(h, "8.");
}

bool isMSSQLLegacy(std::string_view hint) {
  const std::string h = hintOf(hint);
  return pellmor::OneOf(h, {"odbc", "compat", "legacy"}) || pellmor::StartsWith(h, "2000") ||
         pellmor::StartsWith(h, "2005");
}

// The prefixes 201 and 202 cover years such as 2012, 2019 and 2022, while 2005 belongs to the
// legacy test.
bool isMSSQLModern(std::string_view hint) {
  const std::string h = hintOf(hint);
  return pellmor::OneOf(h, {"2008+", "modern", "native"}) || pellmor::StartsWith(h, "2008") ||
         pellmor::StartsWith(h, "201") || pellmor::StartsWith(h, "202");
}

// Text without ; { or } stays as it is. Otherwise it is put in braces with each closing brace
// doubled, so p;w}d becomes {p;w}}d} and the semicolon no longer ends the value.
std::string odbcEscapeValue(std::string_view value) {
  if (value.find_first_of(";{}") == std::string_view::npos) return std::string(value);
  std::string out = "{";
  for (char c : value) {
    out += c;
    if (c == '}') out += '}';
  }
  return out + "}";
}

bool isMySQLPre41Err(std::string_view text) {
  const std::string lower = pellmor::ToLowerAscii(text);
  return text.find("protocol 41") != std::string_view::npos || lower.find("required protocol 41") != std::string::npos;
}

bool isMSSQLPreloginErr(std::string_view text) {
  const std::string lower = pellmor::ToLowerAscii(text);
  // The words must be in lower case because they are searched in the lowered text. They cover
  // failures before login proper, which openMSSQL takes as a sign of an old server.
  for (std::string_view word : {"prelogin", "invalid buffer", "tls handshake", "eof during login"})
    if (lower.find(word) != std::string::npos) return true;
  return isFreeTDSPreloginErr(text);
}

// Counting matched rather than changed rows matters to UpdateCell: writing the value a cell
// already holds must not count as 0 rows and be reported as a missing row.
std::string mysqlODBCConnText(const ConnParams& p, std::string_view charset) {
  // The option bits every version of the driver reads: matched rows counted (2), big packets (8),
  // forward-only results streamed, not held whole (1048576).
  return fmt::format("Driver={{{}}};Server={};Port={};Database={};UID={};PWD={};CHARSET={};OPTION=1048586;",
                     driverName(kMySQLODBCDriver), odbcEscapeValue(hostOr127(p)), p.Port < 1 ? 3306 : p.Port,
                     odbcEscapeValue(p.DBName), odbcEscapeValue(p.Username.empty() ? "root" : p.Username),
                     odbcEscapeValue(p.Password), odbcEscapeValue(charset));
}

std::string mssqlODBCConnText(const ConnParams& p) {
  return fmt::format("Driver={{{}}};Server={};Database={};Uid={};Pwd={};", driverName(kMSSQLODBCDriver),
                     odbcEscapeValue(fmt::format("{},{}", hostOr127(p), p.Port < 1 ? 1433 : p.Port)),
                     odbcEscapeValue(p.DBName), odbcEscapeValue(p.Username.empty() ? "sa" : p.Username),
                     odbcEscapeValue(p.Password));
}

// Affects every later SQL Server open in the process; an empty opener brings back the normal
// choice.
void replaceMSSQLClientsForTests(Opener opener) { mssqlReplacement() = std::move(opener); }

// A point in time rather than a span, so it can be handed through several attempts without
// starting afresh.
Deadline deadlineIn(std::chrono::seconds s) { return Clock::now() + s; }

int64_t elapsedMs(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// The handle belongs to the caller and closes when released. MySQL and SQL Server handles have
// already answered a ping, while those of PostgreSQL and SQLite are returned as their openers give
// them.
Expected<std::unique_ptr<Handle>> openSQL(const ConnParams& p, Deadline deadline) {
  const std::string e = engineOf(p);
  if (e == "mysql" || e == "mariadb") return openMySQL(p, deadline);
  if (e == "postgres") return openWith("PostgreSQL", &PellmorSqlModule::openPostgres, p, deadline);
  if (e == "sqlserver") return openMSSQL(p, deadline);
  if (e == "sqlite" || e == "sqlite3") {
    const std::string path = pellmor::Trim(p.DBName);
    if (path.empty()) return pellmor::Fail("SQLite 需在「数据库」栏填写数据库文件完整路径");
    // ReadOnly wins over CreateIfMissing, so a read-only connection does not create a file.
    return openSQLiteFile(path, p.ReadOnly, p.CreateIfMissing && !p.ReadOnly, deadline);
  }
  return pellmor::Fail(fmt::format("不支持的引擎: {}", p.Engine));
}

Result Ping(ConnParams p) {
  p = NormalizePort(std::move(p));
  const auto start = Clock::now();
  const std::string e = engineOf(p);
  Result r;
  r.Kind = "ping";
  Status status;
  // One deadline of 8 s covers both opening and the ping that follows it.
  const Deadline deadline = deadlineIn(std::chrono::seconds(8));
  if (familyOf(e) == Family::Redis) {
    status = pingRedis(p, deadline);
  } else if (familyOf(e) == Family::Mongo) {
    status = pingMongo(p, deadline);
  } else if (auto h = openSQL(p, deadline); !h) {
    status = tl::unexpected(h.error());
  } else {
    status = (*h)->Ping();
  }
  r.DurationMs = elapsedMs(start);
  if (!status) {
    r.Message = fixErrMsg(status.error().message);
    return r;
  }
  r.OK = true;
  r.Message = fmt::format("已连接 {}：{}", displayName(e), connectTarget(p, e));
  return r;
}

FileCheck checkSQLiteFile(std::string_view dbName) {
  const std::string path = pellmor::Trim(dbName);
  if (path.empty()) return {false, "未填写数据库文件路径"};
  std::error_code ec;
  auto st = std::filesystem::status(path, ec);
  // Tested before `ec`, because a missing file may set the error code as well and would otherwise
  // be reported as unreadable.
  if (st.type() == std::filesystem::file_type::not_found) return {false, kNoSQLiteFile};
  if (ec) return {false, platform::PathError("无法读取", path, ec.value())};
  if (std::filesystem::is_directory(st)) return {false, "路径是文件夹，不是数据库文件"};
  return {true, "文件可访问"};
}

}  // namespace dbquery

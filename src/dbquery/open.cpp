#include "dbquery/open.h"

#include <filesystem>

#include <fmt/format.h>

#include "common/text.h"
#include "dbquery/drivers.h"
#include "dbquery/errors.h"
#include "dbquery/mongo.h"
#include "dbquery/redis.h"

namespace dbquery {

namespace {

std::string hintOf(std::string_view hint) { return pellmor::ToLowerAscii(pellmor::Trim(hint)); }

bool oneOf(const std::string& s, std::initializer_list<std::string_view> list) {
  for (std::string_view v : list)
    if (s == v) return true;
  return false;
}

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

std::string connectTarget(const ConnParams& p, const std::string& engine) {
  if (engine == "sqlite" || engine == "sqlite3") return p.DBName;
  std::string t = p.Username.empty() ? "" : p.Username + "@";
  return t + p.Host + ":" + std::to_string(p.Port);
}

Expected<std::unique_ptr<Handle>> openAndPing(Expected<std::unique_ptr<Handle>> h) {
  if (!h) return h;
  if (auto s = (*h)->Ping(); !s) return tl::unexpected(s.error());
  return h;
}

Expected<std::unique_ptr<Handle>> openMySQL(const ConnParams& p, Deadline deadline) {
  return openAndPing(openNativeMySQL(p, deadline));
}

}  // namespace

std::string engineOf(const ConnParams& p) { return pellmor::ToLowerAscii(pellmor::Trim(p.Engine)); }

Family familyOf(const std::string& engine) {
  if (engine == "redis") return Family::Redis;
  if (engine == "mongodb") return Family::Mongo;
  return Family::SQL;
}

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

bool isMySQLLegacy(std::string_view hint) {
  return oneOf(hintOf(hint), {"4", "40", "4.0", "odbc", "compat", "legacy"});
}

bool isMySQLModern(std::string_view hint) {
  const std::string h = hintOf(hint);
  return oneOf(h, {"5.0+", "modern", "native"}) || pellmor::StartsWith(h, "5.") || pellmor::StartsWith(h, "8.");
}

bool isMSSQLLegacy(std::string_view hint) {
  const std::string h = hintOf(hint);
  return oneOf(h, {"odbc", "compat", "legacy"}) || pellmor::StartsWith(h, "2000") || pellmor::StartsWith(h, "2005");
}

bool isMSSQLModern(std::string_view hint) {
  const std::string h = hintOf(hint);
  return oneOf(h, {"2008+", "modern", "native"}) || pellmor::StartsWith(h, "2008") || pellmor::StartsWith(h, "201") ||
         pellmor::StartsWith(h, "202");
}

std::string odbcEscapeValue(std::string_view value) {
  if (value.find_first_of(";{}") == std::string_view::npos) return std::string(value);
  std::string out = "{";
  for (char c : value) {
    out += c;
    if (c == '}') out += '}';
  }
  return out + "}";
}

Deadline deadlineIn(std::chrono::seconds s) { return Clock::now() + s; }

int64_t elapsedMs(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

Expected<std::unique_ptr<Handle>> openSQL(const ConnParams& p, Deadline deadline) {
  const std::string e = engineOf(p);
  if (e == "mysql" || e == "mariadb") return openMySQL(p, deadline);
  if (e == "postgres") return openPostgres(p, deadline);
  if (e == "sqlite" || e == "sqlite3") {
    const std::string path = pellmor::Trim(p.DBName);
    if (path.empty()) return pellmor::Fail("SQLite 需在「数据库」栏填写数据库文件完整路径");
    return openSQLiteFile(path, deadline);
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
  if (st.type() == std::filesystem::file_type::not_found) return {false, "数据库文件不存在"};
  if (ec) return {false, fmt::format("stat {}: {}", path, ec.message())};
  if (std::filesystem::is_directory(st)) return {false, "路径是文件夹，不是数据库文件"};
  return {true, "文件可访问"};
}

}  // namespace dbquery

#include "dbquery/connstring.h"

#include <fmt/format.h>

#include "common/text.h"

namespace dbquery {

std::string ConnectionString(std::string_view engine, std::string_view host, int64_t port, std::string_view user,
                             std::string_view password, std::string_view dbName) {
  const std::string e = pellmor::ToLowerAscii(pellmor::Trim(engine));
  if (e == "sqlite" || e == "sqlite3") return pellmor::Trim(dbName);
  if (port <= 0) {
    if (e == "redis")
      port = 6379;
    else if (e == "mongodb")
      port = 27017;
    else if (e == "postgres")
      port = 5432;
    else if (e == "sqlserver")
      port = 1433;
    else
      port = 3306;
  }
  if (e == "redis") {
    if (!password.empty()) return fmt::format("redis://:{}@{}:{}/0", password, host, port);
    return fmt::format("redis://{}:{}/0", host, port);
  }
  if (e == "mongodb") {
    if (user.empty()) return fmt::format("mongodb://{}:{}/{}", host, port, dbName);
    return fmt::format("mongodb://{}:{}@{}:{}/{}", user, password, host, port, dbName);
  }
  if (e == "postgres")
    return fmt::format("postgresql://{}:{}@{}:{}/{}", user.empty() ? "postgres" : user, password, host, port,
                       dbName.empty() ? "postgres" : dbName);
  if (e == "sqlserver")
    return fmt::format("Server={},{};Database={};User Id={};Password={};Encrypt=False;TrustServerCertificate=True;",
                       host, port, dbName, user, password);
  return fmt::format("mysql://{}:{}@{}:{}/{}?tls=false&allowOldPasswords=true", user.empty() ? "root" : user, password,
                     host, port, dbName);
}

}  // namespace dbquery

#include "dbquery/connstring.h"

#include <fmt/format.h>

#include "common/text.h"

namespace dbquery {

namespace {

std::string uriEscape(std::string_view s) {
  std::string out;
  for (unsigned char c : s) {
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '_' ||
        c == '.' || c == '~')
      out += static_cast<char>(c);
    else
      out += fmt::format("%{:02X}", c);
  }
  return out;
}

std::string uriHost(std::string_view host) {
  bool ipv6 = host.find(':') != std::string_view::npos &&
              host.find_first_not_of("0123456789abcdefABCDEF:.[]") == std::string_view::npos;
  if (!ipv6) return uriEscape(host);
  if (host.front() == '[') return std::string(host);
  return "[" + std::string(host) + "]";
}

}  // namespace

std::string MongoURI(std::string_view host, int64_t port, std::string_view user, std::string_view password,
                     std::string_view dbName) {
  std::string auth = user.empty() ? "" : uriEscape(user) + ":" + uriEscape(password) + "@";
  return fmt::format("mongodb://{}{}:{}/{}", auth, uriHost(host), port, uriEscape(dbName));
}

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
  if (e == "mongodb") return MongoURI(host, port, user, password, dbName);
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

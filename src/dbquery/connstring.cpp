#include "dbquery/connstring.h"

#include <fmt/format.h>

#include "common/text.h"

namespace dbquery {

namespace {

// A URL component: every byte outside the unreserved characters (and `keep`) percent-encoded. A
// blank is "%20", never "+", which the MongoDB client reads as itself.
std::string percentEncoded(std::string_view s, std::string_view keep = "") {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : s) {
    const auto b = static_cast<unsigned char>(c);
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '.' || c == '_' || c == '~' || keep.find(c) != std::string_view::npos;
    if (plain) {
      out += c;
    } else {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 15];
    }
  }
  return out;
}

// The host of a URL: an IPv6 address in brackets (given with or without them), any other name
// percent-encoded, so a ":" or "/" in it never starts a port or a path.
std::string urlHost(std::string_view host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  const bool ipv6 = host.find(':') != std::string_view::npos &&
                    host.find_first_not_of("0123456789abcdefABCDEF:.") == std::string_view::npos;
  if (ipv6) return "[" + std::string(host) + "]";
  return percentEncoded(host);
}

// A key=value value: in braces, with "}" doubled, when it holds ";", "{", "}", "=" or blanks at
// either end; as it is otherwise.
std::string braced(std::string_view v) {
  const bool plain =
      v.find_first_of(";{}=") == std::string_view::npos && (v.empty() || (v.front() != ' ' && v.back() != ' '));
  if (plain) return std::string(v);
  std::string out = "{";
  for (char c : v) {
    out += c;
    if (c == '}') out += '}';
  }
  return out + "}";
}

}  // namespace

std::string MongoURI(std::string_view host, int64_t port, std::string_view user, std::string_view password,
                     std::string_view dbName) {
  const std::string auth = user.empty() ? "" : percentEncoded(user) + ":" + percentEncoded(password) + "@";
  return fmt::format("mongodb://{}{}:{}/{}", auth, urlHost(host), port, percentEncoded(dbName));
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
  const std::string at = fmt::format("{}:{}", urlHost(host), port);
  const std::string pw = percentEncoded(password);
  if (e == "redis") {
    if (!password.empty()) return fmt::format("redis://:{}@{}/0", pw, at);
    return fmt::format("redis://{}/0", at);
  }
  if (e == "mongodb") return MongoURI(host, port, user, password, dbName);
  if (e == "postgres")
    return fmt::format("postgresql://{}:{}@{}/{}", percentEncoded(user.empty() ? "postgres" : user), pw, at,
                       percentEncoded(dbName.empty() ? "postgres" : dbName));
  if (e == "sqlserver")
    return fmt::format("Server={};Database={};User Id={};Password={};Encrypt=False;TrustServerCertificate=True;",
                       braced(fmt::format("{},{}", host, port)), braced(dbName), braced(user), braced(password));
  return fmt::format("mysql://{}:{}@{}/{}?tls=false&allowOldPasswords=true",
                     percentEncoded(user.empty() ? "root" : user), pw, at, percentEncoded(dbName));
}

}  // namespace dbquery

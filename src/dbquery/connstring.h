#pragma once
// The connection text of a database profile that the user can copy (URL or key=value form).
#include <cstdint>
#include <string>
#include <string_view>

namespace dbquery {

// The text carries the plain password and inserts every value as it is, without escaping, except
// the MongoDB URI, which is MongoURI's.
[[nodiscard]] std::string ConnectionString(std::string_view engine, std::string_view host, int64_t port,
                                           std::string_view user, std::string_view password, std::string_view dbName);

// "mongodb://[user:password@]host:port/db" with every part escaped (bytes other than letters,
// digits and "-_.~" as %XX, an IPv6 address in brackets): a "?", "&", "/" or "@" in any value
// never ends its part or adds a connection option.
[[nodiscard]] std::string MongoURI(std::string_view host, int64_t port, std::string_view user,
                                   std::string_view password, std::string_view dbName);

}  // namespace dbquery

#pragma once
// The connection text of a database profile that the user can copy (URL or key=value form).
#include <cstdint>
#include <string>
#include <string_view>

namespace dbquery {

// The text carries the plain password. URL forms percent-encode user, password, host and
// database (an IPv6 host in brackets; the MongoDB URI is MongoURI's); the key=value form puts a
// value in braces when it holds a separator.
[[nodiscard]] std::string ConnectionString(std::string_view engine, std::string_view host, int64_t port,
                                           std::string_view user, std::string_view password, std::string_view dbName);

// "mongodb://[user:password@]host:port/db" with every part escaped (bytes other than letters,
// digits and "-_.~" as %XX, an IPv6 address in brackets): a "?", "&", "/" or "@" in any value
// never ends its part or adds a connection option.
[[nodiscard]] std::string MongoURI(std::string_view host, int64_t port, std::string_view user,
                                   std::string_view password, std::string_view dbName);

}  // namespace dbquery

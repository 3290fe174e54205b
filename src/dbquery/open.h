#pragma once
// Choosing and opening the client of a profile's engine, the "connect" test, and the
// reachability of a SQLite profile's file.
#include <chrono>
#include <cstdint>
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

// A value for an ODBC connection text: as it is, or in braces when it holds ";", "{" or "}".
[[nodiscard]] std::string odbcEscapeValue(std::string_view value);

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

#pragma once
// Statement scripts: splitting, running each statement, and reading rows into a grid.
#include <string>
#include <string_view>
#include <vector>

#include "dbquery/handle.h"
#include "dbquery/types.h"

namespace dbquery {

// At most this many rows are read into one grid.
inline constexpr size_t kMaxGridRows = 500;

// Statements split at ";" outside quotes, names and comments; trimmed, empty ones dropped.
[[nodiscard]] std::vector<std::string> splitStatements(std::string_view script);
// The rows of one query as a grid (Kind "query"); the database type of each column goes to *types.
// A statement that returned no columns answers its count of changed rows (Kind "exec").
[[nodiscard]] Result queryToResult(Handle& h, const std::string& sql, const std::vector<Param>& params = {},
                                   std::vector<std::string>* types = nullptr);
// The statement reads (by its first word: SELECT, SHOW, WITH ...).
[[nodiscard]] bool isQueryStatement(std::string_view sql);
// A query (by its first word) becomes a grid; anything else an affected-rows count.
[[nodiscard]] Result runOneSQL(Handle& h, const std::string& sql);
// What a read-only profile lets its statements do on the handle: a statement that would lift the
// read-only state is refused; the server session is held read-only (true: set it again before
// every later statement), or where it cannot be, every statement must only read. A SQLite file is
// opened read-only instead (false).
[[nodiscard]] Expected<bool> guardReadOnly(Handle& h, const ConnParams& p, const std::vector<std::string>& statements);
// The script's statements one after another on one connection, all under the deadline; what ran
// before a failing statement stays done.
[[nodiscard]] Result runSQL(const std::string& script, const ConnParams& p, Deadline deadline);
// The whole script under a 30 s deadline.
[[nodiscard]] Result Run(const std::string& script, ConnParams p);

}  // namespace dbquery

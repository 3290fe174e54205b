#pragma once
// Placeholders and parameter values shared by row editing and CSV import.
#include <string>
#include <vector>

#include "dbquery/handle.h"

namespace dbquery {

// "$n" on PostgreSQL, "?" elsewhere (n counts from 1).
[[nodiscard]] std::string placeholder(const std::string& engine, size_t n);
// The text "NULL" (exactly) is SQL NULL; every other text is sent as it is.
[[nodiscard]] Param cellParam(const std::string& value);
// "INSERT INTO t (a, b) VALUES (?, ?)" with the table and every column quoted.
[[nodiscard]] std::string insertStatement(const std::string& engine, const std::string& table,
                                          const std::vector<std::string>& columns);

}  // namespace dbquery

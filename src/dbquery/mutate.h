#pragma once
// Row editing of a previewed table: one parameterised statement per change, addressed by the
// primary key. The text "NULL" stands for SQL NULL. An update or delete whose key matches no row
// fails.
#include <string>
#include <vector>

#include "dbquery/types.h"

namespace dbquery {

[[nodiscard]] Result UpdateCell(const std::string& table, const std::vector<std::string>& keyColumns,
                                const std::vector<std::string>& keyValues, ConnParams p, const std::string& column,
                                const std::string& value);
[[nodiscard]] Result InsertRow(const std::string& table, const std::vector<std::string>& columns,
                               const std::vector<std::string>& values, ConnParams p);
[[nodiscard]] Result DeleteRow(const std::string& table, const std::vector<std::string>& keyColumns,
                               const std::vector<std::string>& keyValues, ConnParams p);

}  // namespace dbquery

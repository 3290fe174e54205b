#pragma once
// The text a SQL Server connection is sent for a statement and its parameters.
#include <string>
#include <vector>

#include "dbquery/handle.h"

namespace dbquery {

// Without parameters the statement itself. With parameters an sp_executesql call: every "?"
// outside strings, quoted names and comments becomes @P1, @P2 ..., the parameters are declared
// nvarchar(max) and each value follows as a Unicode literal (or NULL); the count of "?" must match.
[[nodiscard]] Expected<std::string> mssqlBatch(const std::string& sql, const std::vector<Param>& params);

}  // namespace dbquery

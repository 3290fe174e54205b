#pragma once
// Every row of a table or of one query, streamed from the database into a CSV file's bytes.
#include <functional>
#include <string>
#include <string_view>

#include "common/expected.h"
#include "dbquery/types.h"

namespace dbquery {

// Where the export's bytes go, piece by piece.
using CSVSink = std::function<pellmor::Status(std::string_view)>;

// The rows of the table (all of its columns) when table is given, else of the one statement of
// sql, in the form of ExportCSVText: NULL an empty field, or the text NULL when nullAsText. Rows
// are read one at a time and handed on in pieces of about 1 MiB, so no result is held whole. The
// statement runs read-only (a statement that writes is refused), under a 10-minute deadline. The
// answer's Affected is the count of rows written; a failure after some pieces went out answers
// with OK false, and the sink's error passes through.
[[nodiscard]] Result ExportCSV(const std::string& table, const std::string& sql, bool nullAsText, ConnParams p,
                               const CSVSink& sink);

}  // namespace dbquery

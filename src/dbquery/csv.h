#pragma once
// CSV files of the database module: the lenient reader and the import of a file's rows into a
// table, and the text of a result grid's export.
#include <string>
#include <string_view>
#include <vector>

#include "dbquery/types.h"

namespace dbquery {

// RFC 4180 records, leniently: records of any length, stray quotes kept as characters, a quoted
// field left open at the end runs to the end. Blank lines are no records.
class CSVReader {
 public:
  explicit CSVReader(std::string_view data) : data_(data) {}
  // The next record; false at the end of the input.
  [[nodiscard]] bool Next(std::vector<std::string>& record);

 private:
  // The next line with its line feed ("\r\n" read as "\n"); false at the end of the input.
  bool readLine(std::string& line);

  std::string_view data_;
  size_t pos_ = 0;
};

// Inserts the rows after the header (at most 2000), one statement each, under a 120 s deadline.
// Every header cell must name a column of the table (its letter case may differ when that picks
// one column), once: an empty, unknown or repeated cell is an error before any row is written.
[[nodiscard]] Result ImportCSV(const std::string& table, std::string_view data, ConnParams p);

// A byte-order mark, the header and one line per row, every record exactly as wide as the header.
[[nodiscard]] std::string ExportCSVText(const std::vector<std::string>& columns,
                                        const std::vector<std::vector<std::string>>& rows);

}  // namespace dbquery

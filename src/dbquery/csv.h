#pragma once
// CSV files of the database module: the lenient reader and the import of a file's rows into a
// table, and the text of a result grid's export.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/expected.h"
#include "dbquery/types.h"

namespace dbquery {

// Where the reader's bytes come from: up to n bytes into buf, 0 at the end.
using CSVSource = std::function<pellmor::Expected<size_t>(char* buf, size_t n)>;

// RFC 4180 records, leniently: records of any length, stray quotes kept as characters, a quoted
// field left open at the end runs to the end. Blank lines are no records; a byte-order mark before
// the first record is dropped. The input is read as far as the records asked for.
class CSVReader {
 public:
  explicit CSVReader(CSVSource source) : source_(std::move(source)) {}
  explicit CSVReader(std::string_view data);
  // The next record; false at the end of the input or when it could not be read (Error()).
  [[nodiscard]] bool Next(std::vector<std::string>& record);
  [[nodiscard]] const std::string& Error() const { return error_; }

 private:
  // The next line with its line feed ("\r\n" read as "\n"); false at the end of the input.
  bool readLine(std::string& line);

  CSVSource source_;
  std::string buf_;
  size_t pos_ = 0;
  size_t scanned_ = 0;  // buf_ up to here holds no line feed after pos_
  bool end_ = false;
  bool first_ = true;
  std::string error_;
};

// Inserts the rows after the header (at most 2000), one statement each, under a 120 s deadline;
// the input is read no further than those rows. Every header cell must name a column of the table
// (its letter case may differ when that picks one column), once: an empty, unknown or repeated
// cell is an error before any row is written.
[[nodiscard]] Result ImportCSV(const std::string& table, CSVReader& reader, ConnParams p);

// The byte-order mark an export starts with (spreadsheets read the file as UTF-8 by it).
inline constexpr std::string_view kCSVBOM = "\xEF\xBB\xBF";
// One record of width fields (missing ones empty, extra ones dropped) and its line feed; a field
// with a comma, quote or line break is quoted.
void AppendCSVRecord(std::string& out, const std::vector<std::string>& fields, size_t width);
// A byte-order mark, the header and one line per row, every record exactly as wide as the header.
[[nodiscard]] std::string ExportCSVText(const std::vector<std::string>& columns,
                                        const std::vector<std::vector<std::string>>& rows);

}  // namespace dbquery

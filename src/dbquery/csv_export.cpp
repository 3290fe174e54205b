/*
 * Streams the result of one statement as CSV text into a sink. The engine and the statement count
 * are checked before a connection is opened, then guardReadOnly must accept the statement before
 * it is run. Rows are pulled one at a time, turned into cell texts and gathered in one buffer,
 * which is sent and emptied each time it is full and once more after the last row.
 */
#include "dbquery/csv_export.h"

#include <fmt/format.h>

#include "common/text.h"
#include "dbquery/csv.h"
#include "dbquery/errors.h"
#include "dbquery/objects.h"
#include "dbquery/open.h"
#include "dbquery/run.h"

namespace dbquery {

namespace {

constexpr size_t kPieceBytes = 1 << 20;

Result exportFailed(std::string message) { return Failed(std::move(message), "export"); }

}  // namespace

Result ExportCSV(const std::string& table, const std::string& sql, bool nullAsText, ConnParams p, const CSVSink& sink) {
  p = NormalizePort(std::move(p));
  const auto start = Clock::now();
  const std::string e = engineOf(p);
  if (familyOf(e) != Family::SQL) return exportFailed("该引擎不支持导出全部行");
  std::string statement;
  // A table name wins over sql; a blank one counts as not given.
  if (const std::string t = pellmor::Trim(table); !t.empty()) {
    statement = "SELECT * FROM " + quoteIdent(e, t);
  } else {
    const std::vector<std::string> statements = splitStatements(sql);
    if (statements.empty()) return exportFailed("没有可导出的查询");
    if (statements.size() > 1) return exportFailed("只能导出一条查询语句的结果，请选中要导出的那一条");
    statement = statements.front();
  }
  // An export only reads: whatever the profile says, the statement runs as on a read-only one.
  p.ReadOnly = true;
  auto h = openSQL(p, deadlineIn(std::chrono::minutes(10)));
  if (!h) return exportFailed(fixErrMsg(h.error().message));
  if (auto guarded = guardReadOnly(**h, p, {statement}); !guarded) return exportFailed(guarded.error().message);
  auto rows = (*h)->Query(statement, {});
  if (!rows) return exportFailed(fixErrMsg(rows.error().message));
  const std::vector<std::string> columns = (*rows)->Columns();
  // A statement without columns has no header to write, so it is turned down before the sink gets
  // its first byte.
  if (columns.empty()) return exportFailed("该语句没有返回结果，无法导出");
  const std::vector<std::string> types = (*rows)->Types();

  std::string out(kCSVBOM);
  AppendCSVRecord(out, columns, columns.size());
  Result r;
  r.Kind = "export";
  std::vector<Value> values;
  std::vector<std::string> cells;
  for (;;) {
    auto more = (*rows)->Next(values);
    if (!more) return exportFailed(fixErrMsg(more.error().message));
    if (!*more) break;
    cells.clear();
    for (size_t i = 0; i < values.size(); ++i) {
      if (values[i].type == Value::Type::Null)
        cells.emplace_back(nullAsText ? "NULL" : "");
      else
        cells.push_back(cellStringTyped(values[i], i < types.size() ? types[i] : std::string()));
    }
    AppendCSVRecord(out, cells, columns.size());
    ++r.Affected;
    // Tested after a whole record, so a piece ends at a record's end and may be somewhat larger
    // than kPieceBytes.
    if (out.size() >= kPieceBytes) {
      if (auto s = sink(out); !s) return exportFailed(s.error().message);
      out.clear();
    }
  }
  // Sends the remainder. For a result without rows this is the only call, and it carries the
  // byte-order mark and the header.
  if (auto s = sink(out); !s) return exportFailed(s.error().message);
  r.OK = true;
  r.Message = fmt::format("已导出 {} 行", r.Affected);
  r.DurationMs = elapsedMs(start);
  return r;
}

}  // namespace dbquery

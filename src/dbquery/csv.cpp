/*
 * Reads and writes CSV text and loads a CSV file into a database table. CSVReader pulls chunks
 * from its source, readLine cuts them into lines, and Next splits lines into fields, fetching
 * further lines while a quoted field is open. ImportCSV takes the first record as the header,
 * matches it to the table's columns, then runs one prepared text with new parameters for each
 * record. On the way out, ExportCSVText builds its records with AppendCSVRecord.
 */
#include "dbquery/csv.h"

#include <algorithm>

#include <fmt/format.h>

#include "common/text.h"
#include "dbquery/errors.h"
#include "dbquery/objects.h"
#include "dbquery/open.h"
#include "dbquery/params.h"

namespace dbquery {

namespace {

constexpr int64_t kMaxImportRows = 2000;
constexpr size_t kChunkBytes = 64 << 10;

// A field such as a"b is written as "a""b"; one without separators, quotes or line breaks goes out
// bare.
void appendField(std::string& out, const std::string& field) {
  if (field.find_first_of(",\"\r\n") == std::string::npos) {
    out += field;
    return;
  }
  out += '"';
  for (char c : field) {
    out += c;
    if (c == '"') out += '"';
  }
  out += '"';
}

}  // namespace

// The lambda keeps its own shrinking view of data, not a copy of the bytes, so the caller's buffer
// must outlive the reader.
CSVReader::CSVReader(std::string_view data)
    : source_([data](char* buf, size_t n) mutable -> pellmor::Expected<size_t> {
        const size_t k = std::min(n, data.size());
        data.copy(buf, k);
        data.remove_prefix(k);
        return k;
      }) {}

bool CSVReader::readLine(std::string& line) {
  for (;;) {
    // Starting at scanned_ spares a long line from being searched again from its start after every
    // chunk.
    const size_t end = buf_.find('\n', std::max(pos_, scanned_));
    if (end != std::string::npos) {
      line.assign(buf_, pos_, end + 1 - pos_);
      pos_ = end + 1;
      break;
    }
    // The source has ended: what is left is a last line without a line feed, handed out once.
    if (end_) {
      if (pos_ >= buf_.size()) return false;
      line.assign(buf_, pos_);
      pos_ = buf_.size();
      break;
    }
    // Consumed lines are dropped before more is read, so the buffer holds just the unfinished
    // line. scanned_ must be taken before the resize, as the new bytes have not been searched yet.
    buf_.erase(0, pos_);
    pos_ = 0;
    scanned_ = buf_.size();
    const size_t had = buf_.size();
    buf_.resize(had + kChunkBytes);
    auto got = source_(buf_.data() + had, kChunkBytes);
    // Shrinks the buffer to the bytes that really arrived, or to the old content when the read
    // failed.
    buf_.resize(had + (got ? *got : 0));
    if (!got) {
      error_ = got.error().message;
      return false;
    }
    end_ = *got == 0;
  }
  if (first_ && line.starts_with(kCSVBOM)) line.erase(0, kCSVBOM.size());
  first_ = false;
  if (line.size() >= 2 && line[line.size() - 2] == '\r' && line.back() == '\n') {
    line.erase(line.size() - 2, 1);
  }
  return true;
}

bool CSVReader::Next(std::vector<std::string>& record) {
  std::string line;
  // Blank lines are skipped.
  for (;;) {
    if (!readLine(line)) return false;
    if (line != "\n" && !line.empty()) break;
  }
  record.clear();
  size_t i = 0;
  auto atLineEnd = [&](size_t k) { return k >= line.size() || (line[k] == '\n' && k + 1 == line.size()); };
  for (;;) {
    std::string field;
    if (i < line.size() && line[i] == '"') {
      ++i;
      bool open = true;
      while (open) {
        size_t q = line.find('"', i);
        if (q == std::string::npos) {
          field.append(line, i, std::string::npos);
          // The quoted field goes on in the next line; at the end of the input it ends here.
          if (!readLine(line)) {
            record.push_back(std::move(field));
            return true;
          }
          i = 0;
          continue;
        }
        // For "a""b" the first pass appends a and finds a doubled quote, which adds one quote; the
        // next pass appends b and closes the field at the comma or line end.
        field.append(line, i, q - i);
        i = q + 1;
        if (i < line.size() && line[i] == '"') {
          field += '"';
          ++i;
        } else if (i < line.size() && line[i] == ',') {
          open = false;
        } else if (atLineEnd(i)) {
          open = false;
        } else {
          field += '"';  // a stray quote inside a quoted field is kept
        }
      }
    } else {
      size_t comma = line.find(',', i);
      size_t end = comma == std::string::npos ? line.size() : comma;
      // The line feed belongs to the record, not to its last field.
      if (comma == std::string::npos && end > i && line[end - 1] == '\n') --end;
      field.assign(line, i, end - i);
      i = end;
    }
    record.push_back(std::move(field));
    // A comma promises another field, even an empty one: "a," gives the two fields "a" and "".
    if (i < line.size() && line[i] == ',') {
      ++i;
      continue;
    }
    return true;
  }
}

Result ImportCSV(const std::string& table, CSVReader& reader, ConnParams p) {
  p = NormalizePort(std::move(p));
  const auto start = Clock::now();
  const std::string e = engineOf(p);
  if (familyOf(e) != Family::SQL) return Failed("当前引擎不支持 CSV 导入", "import");
  if (p.ReadOnly) return Failed(kReadOnlyRefused, "import");
  const std::string t = pellmor::Trim(table);
  if (t.empty()) return Failed("请先选择表", "import");

  std::vector<std::string> header;
  if (!reader.Next(header))
    return Failed("无法读取 CSV 表头: " + (reader.Error().empty() ? std::string("EOF") : reader.Error()), "import");
  // Values are taken by position: a header cell that names no column would shift every value
  // after it into the wrong column.
  std::vector<std::string> names;
  for (const std::string& cell : header) names.push_back(pellmor::Trim(cell));
  bool allEmpty = true;
  for (const auto& n : names) allEmpty = allEmpty && n.empty();
  if (allEmpty) return Failed("CSV 表头为空", "import");
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i].empty()) return Failed(fmt::format("CSV 表头第 {} 列为空", i + 1), "import");

  auto h = openSQL(p, deadlineIn(std::chrono::seconds(120)));
  if (!h) return Failed(fixErrMsg(h.error().message), "import");
  // The condition matches no row; the query is run just for the table's column names.
  auto shape = (*h)->Query("SELECT * FROM " + quoteIdent(e, t) + " WHERE 1 = 0");
  if (!shape) return Failed(fixErrMsg(shape.error().message), "import");
  const std::vector<std::string> columns = (*shape)->Columns();
  // Releases the result before the inserts use the same handle.
  shape->reset();
  for (size_t i = 0; i < names.size(); ++i) {
    // The table's own spelling; letter case is ignored only when it picks one column.
    const std::string* found = nullptr;
    int loose = 0;
    for (const auto& c : columns) {
      if (c == names[i]) found = &c;
      if (pellmor::EqualsIgnoreCaseAscii(c, names[i])) ++loose;
    }
    // With the columns "Id" and "ID", a header "id" matches two and is refused, while "ID" is
    // taken by its exact spelling.
    if (!found && loose == 1)
      for (const auto& c : columns)
        if (pellmor::EqualsIgnoreCaseAscii(c, names[i])) found = &c;
    if (!found) return Failed(fmt::format("CSV 表头第 {} 列「{}」不是表「{}」的列", i + 1, names[i], t), "import");
    // Earlier names already have the table's spelling, so "id" and "ID" in one header are caught
    // as the same column.
    for (size_t k = 0; k < i; ++k)
      if (names[k] == *found) return Failed(fmt::format("CSV 表头第 {} 列「{}」重复", i + 1, names[i]), "import");
    names[i] = *found;
  }
  const std::string sql = insertStatement(e, t, names);

  Result r;
  r.Kind = "import";
  int64_t done = 0;
  std::vector<std::string> record;
  std::vector<Param> params;
  // The limit is tested first, so no record beyond it is read from the source.
  while (done < kMaxImportRows && reader.Next(record)) {
    params.clear();
    // A short record is filled up with empty cells and a long one loses its extra fields, so the
    // parameters match the statement's columns in number.
    for (size_t k = 0; k < names.size(); ++k) params.push_back(cellParam(k < record.size() ? record[k] : ""));
    if (auto n = (*h)->Exec(sql, params); !n) {
      r.Message = fmt::format("第 {} 行失败: {}", done + 1, fixErrMsg(n.error().message));
      // Rows inserted before the failing one are reported as affected.
      r.Affected = done;
      r.DurationMs = elapsedMs(start);
      return r;
    }
    ++done;
  }
  // Next answers false both at the end and on a failed read; only the error text tells them apart.
  if (!reader.Error().empty()) {
    r.Message = fmt::format("第 {} 行读取失败: {}", done + 1, reader.Error());
    r.Affected = done;
    r.DurationMs = elapsedMs(start);
    return r;
  }
  r.OK = true;
  r.Affected = done;
  r.DurationMs = elapsedMs(start);
  r.Message = fmt::format("已导入 {} 行", done);
  if (done == kMaxImportRows) r.Message += "（已达上限，后续未导入）";
  return r;
}

void AppendCSVRecord(std::string& out, const std::vector<std::string>& fields, size_t width) {
  for (size_t i = 0; i < width; ++i) {
    if (i) out += ',';
    if (i < fields.size()) appendField(out, fields[i]);
  }
  out += '\n';
}

std::string ExportCSVText(const std::vector<std::string>& columns, const std::vector<std::vector<std::string>>& rows) {
  std::string out(kCSVBOM);
  AppendCSVRecord(out, columns, columns.size());
  for (const auto& row : rows) AppendCSVRecord(out, row, columns.size());
  return out;
}

}  // namespace dbquery

/*
 * Turns a changed cell, a new row or a row deletion into one parameterised SQL statement and runs
 * it on a connection opened for that statement alone. The entry points normalise the port and
 * engine name, then refuse non-SQL engines, read-only connections and incomplete arguments before
 * anything is opened. Names go into the statement text in quoted form, while values travel as
 * parameters in the order of their placeholders. execOne then turns the row count or the error
 * into the Result.
 */
#include "dbquery/mutate.h"

#include <fmt/format.h>

#include "common/text.h"
#include "dbquery/errors.h"
#include "dbquery/objects.h"
#include "dbquery/open.h"
#include "dbquery/params.h"

namespace dbquery {

namespace {

// Runs one statement on its own connection under the 20 s deadline. With `none`, a statement that
// matched no row fails with that message (a change by key whose row is gone).
Result execOne(const ConnParams& p, const std::string& sql, const std::vector<Param>& params, const char* kind,
               const char* done, Clock::time_point start, const char* none = nullptr) {
  // `done` is a format text that receives the row count. `start` comes from the caller, so its
  // argument checks count towards the duration. Without `none`, a count of 0 is reported as
  // success.
  Result r;
  auto h = openSQL(p, deadlineIn(std::chrono::seconds(20)));
  if (!h) {
    r = Failed(fixErrMsg(h.error().message), kind);
  } else if (auto n = (*h)->Exec(sql, params); !n) {
    r = Failed(fixErrMsg(n.error().message), kind);
  } else if (*n == 0 && none) {
    r = Failed(none, kind);
  } else {
    r.OK = true;
    r.Kind = kind;
    r.Affected = *n;
    r.Message = fmt::format(fmt::runtime(done), *n);
  }
  r.DurationMs = elapsedMs(start);
  return r;
}

// "a = ? AND b = ?" (or "$n" numbered from `first` on PostgreSQL).
std::string conditions(const std::string& engine, const std::vector<std::string>& keys, size_t first) {
  // With keys id and region and `first` 2, PostgreSQL gets "id" = $2 AND "region" = $3. An empty
  // key list would leave WHERE with no condition, so callers reject it beforehand.
  std::string out;
  for (size_t i = 0; i < keys.size(); ++i) {
    if (i) out += " AND ";
    out += quoteIdent(engine, keys[i]) + " = " + placeholder(engine, first + i);
  }
  return out;
}

// An unknown engine name counts as SQL in familyOf and passes here; openSQL is what turns it down.
bool refused(const std::string& engine) { return familyOf(engine) != Family::SQL; }

}  // namespace

Result UpdateCell(const std::string& table, const std::vector<std::string>& keyColumns,
                  const std::vector<std::string>& keyValues, ConnParams p, const std::string& column,
                  const std::string& value) {
  p = NormalizePort(std::move(p));
  const std::string e = engineOf(p);
  const auto start = Clock::now();
  if (refused(e)) return Failed("当前引擎不支持网格编辑", "update");
  if (p.ReadOnly) return Failed(kReadOnlyRefused, "update");
  const std::string t = pellmor::Trim(table), col = pellmor::Trim(column);
  if (t.empty() || col.empty()) return Failed("缺少表名或字段", "update");
  // Key names and values are paired by index, so both lists need the same length.
  if (keyColumns.empty() || keyValues.size() != keyColumns.size())
    return Failed("缺少主键，无法写回（请确认表有主键）", "update");
  for (const std::string& k : keyColumns)
    if (pellmor::EqualsIgnoreCaseAscii(k, col)) return Failed("不能直接修改主键列", "update");
  // The new value goes first because SET uses placeholder 1 and the key conditions start at 2; two
  // key columns make three parameters.
  std::vector<Param> params{cellParam(value)};
  for (const std::string& v : keyValues) params.push_back(cellParam(v));
  const std::string sql = fmt::format("UPDATE {} SET {} = {} WHERE {}", quoteIdent(e, t), quoteIdent(e, col),
                                      placeholder(e, 1), conditions(e, keyColumns, 2));
  return execOne(p, sql, params, "update", "已更新 {} 行", start,
                 "没有与主键相符的行，未更新（该行可能已被修改或删除）");
}

Result InsertRow(const std::string& table, const std::vector<std::string>& columns,
                 const std::vector<std::string>& values, ConnParams p) {
  p = NormalizePort(std::move(p));
  const std::string e = engineOf(p);
  const auto start = Clock::now();
  if (refused(e)) return Failed("当前引擎不支持网格新建行", "insert");
  if (p.ReadOnly) return Failed(kReadOnlyRefused, "insert");
  const std::string t = pellmor::Trim(table);
  if (t.empty()) return Failed("缺少表名", "insert");
  if (columns.empty() || values.size() != columns.size()) return Failed("列与值数量不一致", "insert");
  std::vector<Param> params;
  for (const std::string& v : values) params.push_back(cellParam(v));
  // No `none` message is passed, since an insert has no key that could miss.
  return execOne(p, insertStatement(e, t, columns), params, "insert", "已插入 {} 行", start);
}

Result DeleteRow(const std::string& table, const std::vector<std::string>& keyColumns,
                 const std::vector<std::string>& keyValues, ConnParams p) {
  p = NormalizePort(std::move(p));
  const std::string e = engineOf(p);
  const auto start = Clock::now();
  if (refused(e)) return Failed("当前引擎不支持网格删行", "delete");
  if (p.ReadOnly) return Failed(kReadOnlyRefused, "delete");
  const std::string t = pellmor::Trim(table);
  if (t.empty()) return Failed("缺少表名", "delete");
  if (keyColumns.empty() || keyValues.size() != keyColumns.size()) return Failed("缺少主键，无法删除", "delete");
  std::vector<Param> params;
  for (const std::string& v : keyValues) params.push_back(cellParam(v));
  // Nothing precedes the key values here, so the conditions are numbered from 1.
  const std::string sql = fmt::format("DELETE FROM {} WHERE {}", quoteIdent(e, t), conditions(e, keyColumns, 1));
  return execOne(p, sql, params, "delete", "已删除 {} 行", start,
                 "没有与主键相符的行，未删除（该行可能已被修改或删除）");
}

}  // namespace dbquery

/*
 * Runs a user's script and turns the outcome into one Result. Run sets the deadline and picks the
 * engine family; for SQL, runSQL opens one connection, splits the script, applies the read-only
 * guard and then runs the statements in order until one fails. Each statement becomes either a
 * grid, read by queryToResult, or a count of changed rows. At the end runSQL merges them into one
 * answer: the last grid, if there was one, with the summed count and the joined messages.
 */
#include "dbquery/run.h"

#include <fmt/format.h>

#include "common/text.h"
#include "dbquery/errors.h"
#include "dbquery/mongo.h"
#include "dbquery/open.h"
#include "dbquery/readonly.h"
#include "dbquery/redis.h"

namespace dbquery {

namespace {

std::string joinMessages(const std::vector<std::string>& messages) {
  std::string out;
  for (size_t i = 0; i < messages.size(); ++i) out += (i ? "；" : "") + messages[i];
  return out;
}

Result changedRows(int64_t n) {
  Result r;
  r.OK = true;
  r.Kind = "exec";
  r.Affected = n;
  r.Message = fmt::format("影响 {} 行", n);
  return r;
}

}  // namespace

// One pass over the bytes with at most one of the five flags set, so a ";" splits only when none
// is. Comments stay in the text: "SELECT 'x;y'; -- c;" followed by a new line and "DROP t" gives
// two statements, the second beginning with the comment.
std::vector<std::string> splitStatements(std::string_view s) {
  std::vector<std::string> out;
  std::string cur;
  bool single = false, dbl = false, back = false, line = false, block = false;
  auto flush = [&] {
    std::string t = pellmor::Trim(cur);
    if (!t.empty()) out.push_back(std::move(t));
    cur.clear();
  };
  // Bytes stand for code points here: every delimiter is ASCII and never part of a multi-byte
  // UTF-8 sequence.
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    const char next = i + 1 < s.size() ? s[i + 1] : '\0';
    if (line) {
      cur += c;
      if (c == '\n') line = false;
      continue;
    }
    if (block) {
      cur += c;
      if (c == '*' && next == '/') {
        cur += next;
        ++i;
        block = false;
      }
      continue;
    }
    if (!single && !dbl && !back) {
      if (c == '-' && next == '-') {
        cur += "--";
        ++i;
        line = true;
        continue;
      }
      if (c == '#') {
        cur += c;
        line = true;
        continue;
      }
      if (c == '/' && next == '*') {
        cur += "/*";
        ++i;
        block = true;
        continue;
      }
      if (c == ';') {
        flush();
        continue;
      }
    }
    if (c == '\'' && !dbl && !back) {
      // A doubled quote is part of the string: both are copied and the string stays open, as in
      // 'it''s;'.
      if (single && next == '\'') {
        cur += "''";
        ++i;
        continue;
      }
      single = !single;
    } else if (c == '"' && !single && !back) {
      // A doubled quote inside a name needs no case of its own: it closes and reopens, which
      // leaves the flag as it was.
      dbl = !dbl;
    } else if (c == '`' && !single && !dbl) {
      back = !back;
    }
    cur += c;
  }
  // The last statement may lack its ";".
  flush();
  return out;
}

Result queryToResult(Handle& h, const std::string& sql, const std::vector<Param>& params,
                     std::vector<std::string>* types) {
  auto rows = h.Query(sql, params);
  if (!rows) return Failed(fixErrMsg(rows.error().message), "query");
  // A statement that reads by its first word but returns no columns (WITH ... DELETE) changed rows.
  if ((*rows)->Columns().empty()) return changedRows((*rows)->Affected());
  const std::vector<std::string>& columnTypes = (*rows)->Types();
  if (types) *types = columnTypes;
  std::vector<std::vector<std::string>> grid;
  grid.reserve(200);
  std::vector<Value> values;
  Result r;
  // Row 501 is never asked for; a grid that reached 500 rows is marked as cut below.
  while (grid.size() < kMaxGridRows) {
    auto more = (*rows)->Next(values);
    if (!more) return Failed(fixErrMsg(more.error().message), "query");
    if (!*more) break;
    std::vector<std::string> cells;
    cells.reserve(values.size());
    for (size_t i = 0; i < values.size(); ++i) {
      // The row being built is not in the grid yet, so grid.size() is its index: a null in the
      // first column of the third row is noted as (2, 0).
      if (values[i].type == Value::Type::Null) r.Nulls.emplace_back(grid.size(), i);
      cells.push_back(cellStringTyped(values[i], i < columnTypes.size() ? columnTypes[i] : std::string()));
    }
    grid.push_back(std::move(cells));
  }
  r.OK = true;
  r.Kind = "query";
  r.Columns = (*rows)->Columns();
  r.Message = fmt::format("{} 行", grid.size());
  if (grid.size() == kMaxGridRows) r.Message += "（已截断）";
  // Moved last, since the message above still needs the row count.
  r.Rows = std::move(grid);
  return r;
}

bool isQueryStatement(std::string_view sql) {
  // Leading blanks and letter case do not matter: "  select 1" is tested as "SELECT 1".
  const std::string head = pellmor::ToUpperAscii(pellmor::Trim(sql));
  for (std::string_view word : {"SELECT", "SHOW", "DESCRIBE", "DESC ", "EXPLAIN", "WITH", "PRAGMA", "VALUES"})
    if (pellmor::StartsWith(head, word)) return true;
  return false;
}

Result runOneSQL(Handle& h, const std::string& sql) {
  if (isQueryStatement(sql)) return queryToResult(h, sql);
  auto n = h.Exec(sql);
  if (!n) return Failed(fixErrMsg(n.error().message), "exec");
  return changedRows(*n);
}

// Looks at the whole script before any of it runs, so a refused script has changed nothing. The
// check for lifting statements comes first and covers SQLite as well.
Expected<bool> guardReadOnly(Handle& h, const ConnParams& p, const std::vector<std::string>& statements) {
  if (!p.ReadOnly) return false;
  const std::string e = engineOf(p);
  for (const std::string& st : statements)
    if (liftsReadOnly(st, e)) return pellmor::Fail(kReadOnlyRefused);
  if (e == "sqlite" || e == "sqlite3") return false;
  if (holdSessionReadOnly(h, e)) return true;
  for (const std::string& st : statements)
    if (!onlyReads(st, e)) return pellmor::Fail(kReadOnlyRefused);
  return false;
}

Result runSQL(const std::string& script, const ConnParams& p, Deadline deadline) {
  auto h = openSQL(p, deadline);
  if (!h) return Failed(fixErrMsg(h.error().message), "query");
  const std::vector<std::string> statements = splitStatements(script);
  // Run turned away blank scripts already; one made of ";" alone still ends here.
  if (statements.empty()) return Failed("请输入语句", "query");
  const std::string e = engineOf(p);
  auto guarded = guardReadOnly(**h, p, statements);
  if (!guarded) return Failed(guarded.error().message, "exec");
  const bool session = *guarded;

  std::vector<std::string> messages;
  Result query;
  bool haveQuery = false;
  int64_t affected = 0;
  for (size_t i = 0; i < statements.size(); ++i) {
    // guardReadOnly has just set the session read-only, so the first statement needs no renewal.
    // An earlier statement may have changed that state, so it is set again before each later one,
    // and a failure to do so refuses the statement.
    Result r = session && i > 0 && !holdSessionReadOnly(**h, e) ? Failed(kReadOnlyRefused, "exec")
                                                                : runOneSQL(**h, statements[i]);
    if (!r.OK) {
      if (statements.size() > 1) r.Message = fmt::format("第 {} 条失败: {}", i + 1, r.Message);
      return r;
    }
    // The message is copied before the result may be moved away below.
    messages.push_back(r.Message);
    if (r.Columns) {
      // A later grid replaces an earlier one. An UPDATE of 3 rows, a SELECT and a DELETE of 2 rows
      // give the SELECT's grid with Affected 5.
      query = std::move(r);
      haveQuery = true;
    } else {
      affected += r.Affected;
    }
  }
  const std::string many = fmt::format("共 {} 条 · {}", statements.size(), joinMessages(messages));
  if (!haveQuery) {
    Result r = changedRows(affected);
    if (statements.size() > 1) r.Message = many;
    return r;
  }
  query.Affected = affected;
  if (statements.size() > 1) query.Message = many;
  return query;
}

Result Run(const std::string& script, ConnParams p) {
  p = NormalizePort(std::move(p));
  if (pellmor::Trim(script).empty()) return Failed("请输入语句", "query");
  const auto start = Clock::now();
  // One deadline covers connecting and all statements together.
  const Deadline deadline = start + std::chrono::seconds(30);
  const std::string e = engineOf(p);
  Result r;
  switch (familyOf(e)) {
    case Family::SQL:
      r = runSQL(script, p, deadline);
      break;
    case Family::Redis:
      r = runRedis(script, p, deadline);
      break;
    case Family::Mongo:
      r = runMongo(script, p, deadline);
      break;
  }
  // Set after the switch, so failed runs carry their duration too.
  r.DurationMs = elapsedMs(start);
  return r;
}

}  // namespace dbquery

#include "dbquery/sql_client/mssql_text.h"

#include <fmt/format.h>

namespace dbquery {

namespace {

// A Unicode string literal: quotes doubled, the only escape T-SQL has.
std::string unicodeLiteral(std::string_view s) {
  std::string out = "N'";
  for (char c : s) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

// "?" placeholders as @P1, @P2 ...; the number of them in *count.
std::string numberPlaceholders(std::string_view sql, size_t* count) {
  std::string out;
  size_t n = 0;
  char quote = 0;  // ', " or ] while inside a string or a quoted name
  bool line = false, block = false;
  for (size_t i = 0; i < sql.size(); ++i) {
    const char c = sql[i];
    const char next = i + 1 < sql.size() ? sql[i + 1] : '\0';
    out += c;
    if (line) {
      line = c != '\n';
    } else if (block) {
      if (c == '*' && next == '/') {
        out += next;
        ++i;
        block = false;
      }
    } else if (quote) {
      // A doubled closing character stays inside.
      if (c == quote) {
        if (next == quote) {
          out += next;
          ++i;
        } else {
          quote = 0;
        }
      }
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == '[') {
      quote = ']';
    } else if (c == '-' && next == '-') {
      line = true;
    } else if (c == '/' && next == '*') {
      out += next;
      ++i;
      block = true;
    } else if (c == '?') {
      out.back() = '@';
      out += fmt::format("P{}", ++n);
    }
  }
  *count = n;
  return out;
}

}  // namespace

Expected<std::string> mssqlBatch(const std::string& sql, const std::vector<Param>& params) {
  if (params.empty()) return sql;
  size_t count = 0;
  const std::string numbered = numberPlaceholders(sql, &count);
  if (count != params.size())
    return pellmor::Fail(fmt::format("语句有 {} 个参数位置，但给出 {} 个值", count, params.size()));
  std::string decl, values;
  for (size_t i = 0; i < params.size(); ++i) {
    const Param& v = params[i];
    // A NUL would end the batch text early.
    if (v && v->find('\0') != std::string::npos) return pellmor::Fail("值中含有 NUL 字符");
    decl += fmt::format("{}@P{} nvarchar(max)", i ? ", " : "", i + 1);
    values += fmt::format(", @P{} = {}", i + 1, v ? unicodeLiteral(*v) : "NULL");
  }
  if (numbered.find('\0') != std::string::npos) return pellmor::Fail("语句中含有 NUL 字符");
  return fmt::format("EXEC sp_executesql {}, {}{}", unicodeLiteral(numbered), unicodeLiteral(decl), values);
}

}  // namespace dbquery

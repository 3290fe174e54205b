/*
 * Judges from the words of a SQL statement whether it fits a read-only profile. Both text checks
 * first split the statement into upper-cased words, leaving out quoted text and comments by the
 * engine's rules, and then compare whole words with fixed lists. One check looks for words that
 * touch the session's read-only state; the other wants a read at the start and no changing word
 * anywhere. The session setting is sent through the handle and does not depend on these checks.
 */
#include "dbquery/readonly.h"

#include <vector>

#include "common/text.h"

namespace dbquery {

namespace {

struct Word {
  std::string text;   // upper-cased
  bool call = false;  // "(" follows: a function call (REPLACE(...), INSERT(...))
};

// Bytes from 0x80 up belong to words, so a UTF-8 name stays whole instead of leaving ASCII pieces
// that could match a keyword. The parameter is unsigned because such bytes may be negative as
// plain char.
bool isWordByte(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c >= 0x80;
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// A quoted string or name from s[i] (its opening character) to past its closing one; a doubled
// closing character stays inside, and so does a backslash-escaped one where the engine has them.
size_t skipQuoted(std::string_view s, size_t i, char close, bool backslash) {
  // An unclosed quote swallows the rest of the text: the loop runs out and the size is returned,
  // which ends the caller's loop too.
  for (++i; i < s.size(); ++i) {
    if (backslash && s[i] == '\\') {
      ++i;
      continue;
    }
    if (s[i] != close) continue;
    if (i + 1 < s.size() && s[i + 1] == close) {
      ++i;
      continue;
    }
    return i + 1;
  }
  return s.size();
}

// Block comments are read as not nesting: a nested comment then ends early and more of the text
// is read as words, never less.
std::vector<Word> words(std::string_view s, const std::string& engine) {
  const bool mysql = engine == "mysql" || engine == "mariadb";
  std::vector<Word> out;
  size_t i = 0;
  while (i < s.size()) {
    const char c = s[i];
    const char next = i + 1 < s.size() ? s[i + 1] : '\0';
    // MySQL needs a blank or the end of the text after "--". In "5--1" it sees two minus signs, so
    // what follows must still be read as words.
    if (c == '-' && next == '-' && (!mysql || i + 2 >= s.size() || isBlank(s[i + 2]))) {
      i = s.find('\n', i);
      if (i == std::string_view::npos) break;
    } else if (c == '#' && mysql) {
      i = s.find('\n', i);
      if (i == std::string_view::npos) break;
    } else if (c == '/' && next == '*') {
      // MySQL runs what "/*!" comments hold.
      if (mysql && i + 2 < s.size() && s[i + 2] == '!') {
        i += 3;
        continue;
      }
      i = s.find("*/", i + 2);
      if (i == std::string_view::npos) break;
      i += 2;
    } else if (c == '\'' || c == '"') {
      i = skipQuoted(s, i, c, mysql);
    } else if (c == '`') {
      i = skipQuoted(s, i, '`', false);
    } else if (c == '[' && engine != "mysql" && engine != "mariadb" && engine != "postgres") {
      // In PostgreSQL brackets are array subscripts, so skipping them would hide words.
      i = skipQuoted(s, i, ']', false);
    } else if (isWordByte(static_cast<unsigned char>(c))) {
      Word w;
      while (i < s.size() && isWordByte(static_cast<unsigned char>(s[i]))) {
        char b = s[i++];
        w.text += b >= 'a' && b <= 'z' ? static_cast<char>(b - 'a' + 'A') : b;
      }
      size_t k = i;
      while (k < s.size() && isBlank(s[k])) ++k;
      // Blanks may stand before the parenthesis: "REPLACE (a, b, c)" is a call as well.
      w.call = k < s.size() && s[k] == '(';
      out.push_back(std::move(w));
    } else {
      ++i;
    }
  }
  return out;
}

}  // namespace

bool liftsReadOnly(std::string_view sql, const std::string& engine) {
  const std::vector<Word> ws = words(sql, engine);
  for (size_t i = 0; i < ws.size(); ++i) {
    if (pellmor::OneOf(ws[i].text, {"DEFAULT_TRANSACTION_READ_ONLY", "TRANSACTION_READ_ONLY", "TX_READ_ONLY",
                                    "QUERY_ONLY", "SET_CONFIG"}))
      return true;
    if (ws[i].text == "READ" && i + 1 < ws.size() && ws[i + 1].text == "WRITE") return true;
  }
  return false;
}

bool onlyReads(std::string_view sql, const std::string& engine) {
  const std::vector<Word> ws = words(sql, engine);
  if (ws.empty() || !pellmor::OneOf(ws[0].text, {"SELECT", "WITH", "SHOW", "DESCRIBE", "DESC", "EXPLAIN", "VALUES"}))
    return false;
  // The first word alone proves little: "WITH ... DELETE" and "SELECT ... INTO" both start as
  // reads.
  for (const Word& w : ws) {
    // The string functions of these names change nothing.
    if (w.call && (w.text == "REPLACE" || w.text == "INSERT")) continue;
    if (pellmor::OneOf(w.text, {"INSERT",     "UPDATE",    "DELETE", "MERGE",     "REPLACE",        "UPSERT",
                                "TRUNCATE",   "DROP",      "CREATE", "ALTER",     "RENAME",         "GRANT",
                                "REVOKE",     "DENY",      "EXEC",   "EXECUTE",   "CALL",           "INTO",
                                "LOAD",       "BULK",      "SET",    "WRITETEXT", "UPDATETEXT",     "DBCC",
                                "BACKUP",     "RESTORE",   "KILL",   "SHUTDOWN",  "RECONFIGURE",    "HANDLER",
                                "OPENROWSET", "OPENQUERY", "LOCK",   "DO",        "OPENDATASOURCE", "COPY"}))
      return false;
  }
  return true;
}

bool holdSessionReadOnly(Handle& h, const std::string& engine) {
  const char* sql = nullptr;
  if (engine == "postgres")
    sql = "SET SESSION CHARACTERISTICS AS TRANSACTION READ ONLY";
  else if (engine == "mysql" || engine == "mariadb")
    sql = "SET SESSION TRANSACTION READ ONLY";
  // An engine without a setting leaves sql null, and then nothing is sent.
  return sql && h.Exec(sql).has_value();
}

}  // namespace dbquery

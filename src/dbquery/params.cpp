/*
 * Builds parameterized INSERT text and turns cell text into bound parameters, so values travel
 * apart from the statement, while names go through quoteIdent.
 */
#include "dbquery/params.h"

#include <fmt/format.h>

#include "common/text.h"
#include "dbquery/objects.h"

namespace dbquery {

std::string placeholder(const std::string& engine, size_t n) {
  return engine == "postgres" ? fmt::format("${}", n) : std::string("?");
}

Param cellParam(const std::string& value) {
  // Case and blanks count: "null" or " NULL" is sent as plain text.
  if (value == "NULL") return std::nullopt;
  return value;
}

std::string insertStatement(const std::string& engine, const std::string& table,
                            const std::vector<std::string>& columns) {
  std::string cols, marks;
  for (size_t i = 0; i < columns.size(); ++i) {
    if (i) {
      cols += ", ";
      marks += ", ";
    }
    cols += quoteIdent(engine, pellmor::Trim(columns[i]));
    // PostgreSQL marks are numbered from 1, so two columns give "$1, $2".
    marks += placeholder(engine, i + 1);
  }
  return fmt::format("INSERT INTO {} ({}) VALUES ({})", quoteIdent(engine, table), cols, marks);
}

}  // namespace dbquery

#pragma once
// Database values as the texts of grid cells.
#include <cstdint>
#include <string>
#include <string_view>

namespace dbquery {

// One value of a row as a driver delivers it.
struct Value {
  enum class Type { Null, Int, Bool, Float, Bytes, Text, Time };
  Type type = Type::Null;
  int64_t i = 0;  // Int, Bool (0/1)
  double f = 0;   // Float
  // Bytes and Text: the content; Time: "YYYY-MM-DD hh:mm:ss" (a fraction or zone after it is cut).
  std::string s;

  static Value Null() { return {}; }
  static Value Int(int64_t v) { return {Type::Int, v, 0, {}}; }
  static Value Bool(bool v) { return {Type::Bool, v ? 1 : 0, 0, {}}; }
  static Value Float(double v) { return {Type::Float, 0, v, {}}; }
  static Value Bytes(std::string v) { return {Type::Bytes, 0, 0, std::move(v)}; }
  static Value Text(std::string v) { return {Type::Text, 0, 0, std::move(v)}; }
  static Value Time(std::string v) { return {Type::Time, 0, 0, std::move(v)}; }
};

// By the database type name of the column (BLOB, BYTEA, VARBINARY, IMAGE ...).
[[nodiscard]] bool isBinaryColumnType(std::string_view typeName);
[[nodiscard]] std::string cellBytesToString(std::string_view bytes);
[[nodiscard]] std::string cellTextToString(std::string_view text);
// Shortest decimal that reads back to the same double, never in exponent form.
[[nodiscard]] std::string formatFloat(double v);
[[nodiscard]] std::string cellStringTyped(const Value& v, std::string_view typeName);

}  // namespace dbquery

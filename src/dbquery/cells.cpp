/*
 * Turns one database value into the text of its grid cell. cellStringTyped settles null first,
 * then lets the column's type name replace the content with a binary label, and only then formats
 * by the value's own type. Bytes and text are both tried as UTF-8 and then as GBK; after that
 * bytes become a size label, while text goes through ensureUTF8String.
 */
#include "dbquery/cells.h"

#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "common/text.h"
#include "dbquery/encoding.h"
#include "platform/text_decode.h"

namespace dbquery {

namespace {

std::string binaryLabel(size_t n) { return n == 0 ? "（二进制）" : fmt::format("（二进制 · {} 字节）", n); }

}  // namespace

bool isBinaryColumnType(std::string_view typeName) {
  std::string t = pellmor::ToUpperAscii(pellmor::Trim(typeName));
  if (t.empty()) return false;
  // "varbinary(16)" has become "VARBINARY(16)" and is cut to "VARBINARY", since a length would
  // defeat the exact match below.
  size_t cut = t.find_first_of("( \t");
  if (cut != std::string::npos && cut != 0) t.resize(cut);
  static constexpr std::string_view kNames[] = {
      "RAW",        "BLOB",       "BYTEA",       "IMAGE",         "BINARY",
      "GEOMETRY",   "TINYBLOB",   "LONGBLOB",    "GEOGRAPHY",     "VARBINARY",
      "MEDIUMBLOB", "SQL_BINARY", "HIERARCHYID", "SQL_VARBINARY", "SQL_LONGVARBINARY"};
  for (std::string_view n : kNames)
    if (t == n) return true;
  return t.find("BINARY") != std::string::npos || t.find("BLOB") != std::string::npos ||
         t.find("IMAGE") != std::string::npos;
}

std::string cellBytesToString(std::string_view bytes) {
  if (bytes.empty()) return {};
  if (platform::IsValidUTF8(bytes)) return std::string(bytes);
  if (auto gbk = tryGBK(bytes)) return *gbk;
  return binaryLabel(bytes.size());
}

std::string cellTextToString(std::string_view text) {
  if (text.empty()) return {};
  if (platform::IsValidUTF8(text)) return std::string(text);
  if (auto gbk = tryGBK(text)) return *gbk;
  return ensureUTF8String(text);
}

std::string formatFloat(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  // The shortest digits that read back, then written out without an exponent: 1e30 is a 1 and 30
  // zeros, not the 31 digits of the nearest double.
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  const std::string_view s(buf, res.ptr - buf);
  const size_t e = s.find('e');
  const int exp = std::stoi(std::string(s.substr(e + 1)));
  // Negative zero is not below zero, so it is written as "0" without a sign.
  std::string out(v < 0 ? "-" : "");
  std::string digits;
  for (char c : s.substr(0, e))
    if (c >= '0' && c <= '9') digits += c;
  // 0.0015 is 1.5e-03: the digits are "15" and two zeros go between the point and them.
  if (exp < 0) return out + "0." + std::string(static_cast<size_t>(-exp - 1), '0') + digits;
  // The number of digits before the decimal point. 1234.5 is 1.2345e+03, so point is 4 and the
  // digits split into "1234" and "5"; 150 has the digits "15" and point 3, so one zero is
  // appended.
  const size_t point = static_cast<size_t>(exp) + 1;
  if (digits.size() <= point) return out + digits + std::string(point - digits.size(), '0');
  return out + digits.substr(0, point) + "." + digits.substr(point);
}

std::string cellStringTyped(const Value& v, std::string_view typeName) {
  if (v.type == Value::Type::Null) return "NULL";
  if (isBinaryColumnType(typeName)) {
    // Only these two types carry their content in s, so only they can show a size.
    if (v.type == Value::Type::Bytes || v.type == Value::Type::Text) return binaryLabel(v.s.size());
    return "（二进制）";
  }
  switch (v.type) {
    case Value::Type::Int:
      return std::to_string(v.i);
    case Value::Type::Bool:
      return v.i ? "true" : "false";
    case Value::Type::Float:
      return formatFloat(v.f);
    case Value::Type::Bytes:
      return cellBytesToString(v.s);
    case Value::Type::Text:
      return cellTextToString(v.s);
    case Value::Type::Time:
      return v.s.substr(0, 19);
    case Value::Type::Null:
      break;
  }
  return "NULL";
}

}  // namespace dbquery

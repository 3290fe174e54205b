#pragma once
// What every operation of the database client takes (ConnParams) and answers (Result, and
// ObjectsResult for the object tree), with their JSON forms.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace dbquery {

struct ConnParams {
  std::string Engine;
  std::string Host;
  int64_t Port = 0;
  std::string Username;
  std::string Password;
  std::string DBName;
  std::string ServerVersion;
  // Changes are refused and statements run read-only where the engine can enforce it.
  bool ReadOnly = false;
  // A SQLite file that is not there is created; otherwise it is "数据库文件不存在".
  bool CreateIfMissing = false;
};

// The answer to every change asked of a read-only profile.
inline constexpr const char* kReadOnlyRefused = "只读连接，不能修改数据";
// The answer to every call of a SQLite profile whose file is not there (and is not to be created).
inline constexpr const char* kNoSQLiteFile = "数据库文件不存在";

struct Result {
  bool OK = false;
  std::string Message;
  // Absent (JSON null) when the answer has no grid.
  std::optional<std::vector<std::string>> Columns;
  std::optional<std::vector<std::vector<std::string>>> Rows;
  // The cells holding SQL NULL as (row, column): their text is "NULL" like the text 'NULL'.
  std::vector<std::pair<size_t, size_t>> Nulls;
  int64_t Affected = 0;
  int64_t DurationMs = 0;
  std::string Kind;
  bool Editable = false;
  std::string Table;
  std::vector<std::string> PrimaryKeys;
};

struct ObjectNode {
  std::string Kind;
  std::string Name;
  std::string Schema;
  std::string Comment;
  std::vector<ObjectNode> Children;
};

struct ObjectsResult {
  bool OK = false;
  std::string Message;
  std::optional<std::vector<ObjectNode>> Nodes;
};

// editable, table, primaryKeys and nulls are left out when false or empty.
void to_json(nlohmann::json& j, const Result& r);
// schema, comment and children are left out when empty.
void to_json(nlohmann::json& j, const ObjectNode& n);
void to_json(nlohmann::json& j, const ObjectsResult& r);

// A failed answer of the given kind.
[[nodiscard]] Result Failed(std::string message, std::string kind);

}  // namespace dbquery

#pragma once
// The object tree, column descriptions, row previews and primary keys of SQL databases, and the
// quoting of object names.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/expected.h"
#include "dbquery/types.h"

namespace dbquery {

// Schema and object of a name, without quotes and brackets; split at the last ".".
[[nodiscard]] std::pair<std::string, std::string> splitSchemaName(std::string_view name);
// The name quoted for the engine; whatever the name holds, it names one object.
[[nodiscard]] std::string quoteIdent(std::string_view engine, std::string_view name);

[[nodiscard]] ObjectsResult ListObjects(ConnParams p);
[[nodiscard]] Result DescribeObject(const std::string& kind, const std::string& name, ConnParams p);
[[nodiscard]] Result BrowseObject(const std::string& kind, const std::string& name, int64_t limit, ConnParams p);
// Key columns in key order; errors are the client's own text.
[[nodiscard]] pellmor::Expected<std::vector<std::string>> PrimaryKeys(const std::string& table, ConnParams p);

}  // namespace dbquery

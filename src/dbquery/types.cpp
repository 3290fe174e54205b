/*
 * Turns answers into JSON and builds failed ones. An absent grid or node list is written as null
 * and an empty one as [], so the two stay distinct.
 */
#include "dbquery/types.h"

#include <nlohmann/json.hpp>

namespace dbquery {

using nlohmann::json;

void to_json(json& j, const Result& r) {
  j = json{{"ok", r.OK},
           {"message", r.Message},
           {"columns", r.Columns ? json(*r.Columns) : json()},
           {"rows", r.Rows ? json(*r.Rows) : json()},
           {"affected", r.Affected},
           {"durationMs", r.DurationMs},
           {"kind", r.Kind}};
  if (r.Editable) j["editable"] = true;
  if (!r.Table.empty()) j["table"] = r.Table;
  if (!r.PrimaryKeys.empty()) j["primaryKeys"] = r.PrimaryKeys;
  // Each pair becomes a two-number array: a NULL in row 0, column 2 gives [[0,2]].
  if (!r.Nulls.empty()) j["nulls"] = r.Nulls;
}

void to_json(json& j, const ObjectNode& n) {
  j = json{{"kind", n.Kind}, {"name", n.Name}};
  if (!n.Schema.empty()) j["schema"] = n.Schema;
  if (!n.Comment.empty()) j["comment"] = n.Comment;
  // Calls this same function for each child, so the whole subtree is written.
  if (!n.Children.empty()) j["children"] = n.Children;
}

void to_json(json& j, const ObjectsResult& r) {
  j = json{{"ok", r.OK}, {"message", r.Message}, {"nodes", r.Nodes ? json(*r.Nodes) : json()}};
}

// OK, Columns and Rows keep their defaults: false and JSON null.
Result Failed(std::string message, std::string kind) {
  Result r;
  r.Message = std::move(message);
  r.Kind = std::move(kind);
  return r;
}

}  // namespace dbquery

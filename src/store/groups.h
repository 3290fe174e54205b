#pragma once
// Named, ordered groups of every grouped module (table feature_groups), and how many records
// each module holds.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "common/expected.h"
#include "store/db.h"

namespace store {

inline constexpr const char* kDefaultGroup = "默认";

// The group name as every record and group is stored: trimmed, "" is the default group.
[[nodiscard]] std::string GroupNameOrDefault(const std::string& name);

// Canonical kind ("remote", "database", "commands", "notes", "bookmarks", "passwords",
// "gallery"), or the error "未知分组类型: %s".
[[nodiscard]] Expected<std::string> normalizeFeatureKind(const std::string& kind);
// Makes sure the group exists (appended last when new). Record saves call it and ignore its error.
[[nodiscard]] Status EnsureFeatureGroup(DB& db, const std::string& kind, const std::string& name);
[[nodiscard]] Expected<std::vector<std::string>> ListFeatureGroups(DB& db, const std::string& kind);
[[nodiscard]] Status CreateFeatureGroup(DB& db, const std::string& kind, const std::string& name);
[[nodiscard]] Expected<int64_t> DeleteFeatureGroup(DB& db, const std::string& kind, const std::string& name);
[[nodiscard]] Expected<int64_t> RenameGroup(DB& db, const std::string& kind, const std::string& oldName,
                                            const std::string& newName);
[[nodiscard]] Status MoveFeatureGroup(DB& db, const std::string& kind, const std::string& name, int delta);
[[nodiscard]] Status ReorderFeatureGroups(DB& db, const std::string& kind, const std::vector<std::string>& names);
[[nodiscard]] Expected<int64_t> ApplyNoteGroupColor(DB& db, const std::string& group, const std::string& color);
// The number of records of each grouped module, by canonical kind, as their lists would hold.
[[nodiscard]] Expected<std::vector<std::pair<std::string, int64_t>>> CountRecordsByKind(DB& db);

}  // namespace store

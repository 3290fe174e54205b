#pragma once
// Page methods of the named groups of every grouped module.
#include <cstdint>
#include <string>
#include <vector>

#include "app/app.h"
#include "shell/registry.h"

namespace app {

class GroupMethods {
 public:
  explicit GroupMethods(App& app) : app_(app) {}

  Expected<std::vector<std::string>> ListFeatureGroups(const std::string& kind);
  Status CreateFeatureGroup(const std::string& kind, const std::string& name);
  // The number of records moved to the default group.
  Expected<int64_t> DeleteFeatureGroup(const std::string& kind, const std::string& name);
  Expected<int64_t> RenameGroup(const std::string& kind, const std::string& oldName, const std::string& newName);
  Status MoveFeatureGroup(const std::string& kind, const std::string& name, int delta);
  Status ReorderFeatureGroups(const std::string& kind, const std::vector<std::string>& names);
  // The number of notes recoloured.
  Expected<int64_t> ApplyNoteGroupColor(const std::string& group, const std::string& color);

 private:
  App& app_;
};

void BindGroups(shell::Registry& registry, GroupMethods& m);

}  // namespace app

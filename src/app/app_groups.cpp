/*
 * Passes each group request from the page to the store function of the same name, run inside
 * App::withStore, and hands the store's value or error back unchanged. Nothing is validated or
 * cached here, so rules about kinds, names and order belong to the store. The lambdas may capture
 * the arguments by reference because withStore has to run them before it can return their result.
 */
#include "app/app_groups.h"

#include "store/groups.h"

namespace app {

Expected<std::vector<std::string>> GroupMethods::ListFeatureGroups(const std::string& kind) {
  return app_.withStore([&](store::DB& db) { return store::ListFeatureGroups(db, kind); });
}

Status GroupMethods::CreateFeatureGroup(const std::string& kind, const std::string& name) {
  return app_.withStore([&](store::DB& db) { return store::CreateFeatureGroup(db, kind, name); });
}

Expected<int64_t> GroupMethods::DeleteFeatureGroup(const std::string& kind, const std::string& name) {
  return app_.withStore([&](store::DB& db) { return store::DeleteFeatureGroup(db, kind, name); });
}

Expected<int64_t> GroupMethods::RenameGroup(const std::string& kind, const std::string& oldName,
                                            const std::string& newName) {
  return app_.withStore([&](store::DB& db) { return store::RenameGroup(db, kind, oldName, newName); });
}

// delta goes to the store as given, with no range check at this level.
Status GroupMethods::MoveFeatureGroup(const std::string& kind, const std::string& name, int delta) {
  return app_.withStore([&](store::DB& db) { return store::MoveFeatureGroup(db, kind, name, delta); });
}

Status GroupMethods::ReorderFeatureGroups(const std::string& kind, const std::vector<std::string>& names) {
  return app_.withStore([&](store::DB& db) { return store::ReorderFeatureGroups(db, kind, names); });
}

// Takes no kind, unlike the other methods: it works on note groups alone.
Expected<int64_t> GroupMethods::ApplyNoteGroupColor(const std::string& group, const std::string& color) {
  return app_.withStore([&](store::DB& db) { return store::ApplyNoteGroupColor(db, group, color); });
}

// The strings are the names the methods are called by, so renaming one breaks its callers. The
// registry gets m's address, so m must outlive any call made through it.
void BindGroups(shell::Registry& registry, GroupMethods& m) {
  registry.Bind("ListFeatureGroups", &m, &GroupMethods::ListFeatureGroups);
  registry.Bind("CreateFeatureGroup", &m, &GroupMethods::CreateFeatureGroup);
  registry.Bind("DeleteFeatureGroup", &m, &GroupMethods::DeleteFeatureGroup);
  registry.Bind("RenameGroup", &m, &GroupMethods::RenameGroup);
  registry.Bind("MoveFeatureGroup", &m, &GroupMethods::MoveFeatureGroup);
  registry.Bind("ReorderFeatureGroups", &m, &GroupMethods::ReorderFeatureGroups);
  registry.Bind("ApplyNoteGroupColor", &m, &GroupMethods::ApplyNoteGroupColor);
}

}  // namespace app

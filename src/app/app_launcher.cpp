/*
 * Reads and changes launcher groups, items and preferences through App::withStore. In the launcher
 * process a read tries the snapshot first and goes on to the store when the snapshot gives
 * nothing, except for the sync revision. Changes go to the store in either process and pass
 * through change(), which sends the notice only after success.
 */
#include "app/app_launcher.h"

#include <utility>

#include "app/app_dock.h"
#include "app/app_launch.h"
#include "app/app_snapshot.h"

namespace app {

Expected<std::vector<store::LauncherGroup>> LauncherMethods::ListLauncherGroups() {
  return app_.withStore([&](store::DB& db) -> Expected<std::vector<store::LauncherGroup>> {
    // An empty answer from the snapshot is no error: control falls through to the store.
    if (app_.LauncherMode())
      if (auto groups = SnapshotLauncherGroups()) return std::move(*groups);
    return store::ListLauncherGroups(db);
  });
}
Expected<int64_t> LauncherMethods::SaveLauncherGroup(store::LauncherGroup g) {
  return change([&](store::DB& db) { return store::SaveLauncherGroup(db, std::move(g)); });
}
Status LauncherMethods::DeleteLauncherGroup(int64_t id) {
  return change([&](store::DB& db) { return store::DeleteLauncherGroup(db, id); });
}
Status LauncherMethods::ReorderLauncherGroups(std::vector<int64_t> ids) {
  return change([&](store::DB& db) { return store::ReorderLauncherGroups(db, ids); });
}

Expected<std::vector<store::LauncherItem>> LauncherMethods::ListLauncherItems(int64_t groupID) {
  return app_.withStore([&](store::DB& db) -> Expected<std::vector<store::LauncherItem>> {
    if (app_.LauncherMode())
      if (auto items = SnapshotLauncherItems(groupID)) return std::move(*items);
    return store::ListLauncherItems(db, groupID);
  });
}
// Items are stored through the pipeline in app_launch.cpp, so what is saved can differ from what
// was passed in: path, title, arguments and icon may be replaced.
Expected<int64_t> LauncherMethods::SaveLauncherItem(store::LauncherItem item) {
  return change([&](store::DB& db) { return saveLauncherItemPipeline(db, std::move(item)); });
}
Status LauncherMethods::DeleteLauncherItem(int64_t id) {
  return change([&](store::DB& db) { return store::DeleteLauncherItem(db, id); });
}
Status LauncherMethods::ReorderLauncherItems(int64_t groupID, std::vector<int64_t> ids) {
  return change([&](store::DB& db) { return store::ReorderLauncherItems(db, groupID, ids); });
}

Expected<store::LauncherPrefs> LauncherMethods::GetLauncherPrefs() {
  return app_.withStore([&](store::DB& db) -> Expected<store::LauncherPrefs> {
    if (app_.LauncherMode())
      if (auto prefs = SnapshotLauncherPrefs(db)) return std::move(*prefs);
    return store::GetLauncherPrefs(db);
  });
}
Status LauncherMethods::SaveLauncherPrefs(store::LauncherPrefs p) {
  // Copied first because p is moved into the store call, while the window needs the same values
  // afterwards.
  const store::LauncherPrefs saved = p;
  auto r = change([&](store::DB& db) { return store::SaveLauncherPrefs(db, std::move(p)); });
  // The window takes the new preferences only once they are stored, so a failed save leaves it as
  // it was.
  if (r) takeLauncherWindowPrefs(app_, saved);
  return r;
}
Expected<int64_t> LauncherMethods::GetLauncherSyncRev() {
  return app_.withStore([&](store::DB& db) -> Expected<int64_t> {
    // No second try at the store here: in the launcher process the revision comes from the
    // snapshot alone.
    return app_.LauncherMode() ? SnapshotLauncherSyncRev() : store::GetLauncherSyncRev(db);
  });
}

#define PELLMOR_BIND_LAUNCHER(method) registry.Bind(#method, &m, &LauncherMethods::method)

// Registers the address of m, so m has to live as long as calls can arrive through the registry.
void BindLauncher(shell::Registry& registry, LauncherMethods& m) {
  PELLMOR_BIND_LAUNCHER(ListLauncherGroups);
  PELLMOR_BIND_LAUNCHER(SaveLauncherGroup);
  PELLMOR_BIND_LAUNCHER(DeleteLauncherGroup);
  PELLMOR_BIND_LAUNCHER(ReorderLauncherGroups);
  PELLMOR_BIND_LAUNCHER(ListLauncherItems);
  PELLMOR_BIND_LAUNCHER(SaveLauncherItem);
  PELLMOR_BIND_LAUNCHER(DeleteLauncherItem);
  PELLMOR_BIND_LAUNCHER(ReorderLauncherItems);
  PELLMOR_BIND_LAUNCHER(GetLauncherPrefs);
  PELLMOR_BIND_LAUNCHER(SaveLauncherPrefs);
  PELLMOR_BIND_LAUNCHER(GetLauncherSyncRev);
  PELLMOR_BIND_LAUNCHER(RefreshLauncherItemIcon);
  PELLMOR_BIND_LAUNCHER(RefreshLauncherGroupIcons);
}

#undef PELLMOR_BIND_LAUNCHER

}  // namespace app

#pragma once
// Launcher data methods of the main window: groups, items and preferences. Each checks the lock
// first; a change that succeeds is announced through App::emitLauncherChanged. In the launcher
// process the reads come from the launcher snapshot while it can be read.
#include <cstdint>
#include <vector>

#include "app/app.h"
#include "shell/registry.h"
#include "store/launcher.h"

namespace app {

class LauncherMethods {
 public:
  explicit LauncherMethods(App& app) : app_(app) {}

  Expected<std::vector<store::LauncherGroup>> ListLauncherGroups();
  Expected<int64_t> SaveLauncherGroup(store::LauncherGroup g);
  Status DeleteLauncherGroup(int64_t id);
  Status ReorderLauncherGroups(std::vector<int64_t> ids);

  Expected<std::vector<store::LauncherItem>> ListLauncherItems(int64_t groupID);
  Expected<int64_t> SaveLauncherItem(store::LauncherItem item);
  Status DeleteLauncherItem(int64_t id);
  Status ReorderLauncherItems(int64_t groupID, std::vector<int64_t> ids);

  Expected<store::LauncherPrefs> GetLauncherPrefs();
  Status SaveLauncherPrefs(store::LauncherPrefs p);
  Expected<int64_t> GetLauncherSyncRev();

  // Icons extracted again from the items' paths (app_launcher_icons.cpp).
  Status RefreshLauncherItemIcon(int64_t id);
  Expected<int64_t> RefreshLauncherGroupIcons(int64_t groupID);

 private:
  // withStore, then the change notification when f succeeded.
  template <class F>
  auto change(F&& f) {
    auto r = app_.withStore(std::forward<F>(f));
    if (r) app_.emitLauncherChanged();
    return r;
  }

  App& app_;
};

void BindLauncher(shell::Registry& registry, LauncherMethods& m);

}  // namespace app

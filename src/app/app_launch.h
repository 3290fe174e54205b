#pragma once
// Adding, launching and showing launcher items, the file pickers of the launcher page, and the
// import of a Rolan launcher data file. Each method checks the lock first.
#include <cstdint>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/app_launcher.h"
#include "shell/registry.h"
#include "store/launcher.h"

namespace app {

// The save pipeline run before an item is stored: the path resolved beside the executable and a
// shortcut expanded into its target, stored relative to the program folder when inside it; the
// icon taken again when the item is new, has none, or its target changed; a title suggested from
// the path when blank; the working folder stored in the same portable form.
[[nodiscard]] Expected<int64_t> saveLauncherItemPipeline(store::DB& db, store::LauncherItem item);

class LaunchMethods {
 public:
  LaunchMethods(App& app, LauncherMethods& data) : app_(app), data_(data) {}

  // A file or folder dropped on the launcher page (a path or a file:// URI).
  Expected<int64_t> AddLauncherPath(int64_t groupID, std::string text);
  Expected<std::string> PickLauncherPath();
  Expected<std::string> PickLauncherFolder();
  Expected<std::vector<int64_t>> PickLauncherFiles(int64_t groupID);
  Status LaunchLauncherItem(int64_t id, bool asAdmin);
  Status OpenLauncherItemFolder(int64_t id);
  // Summary for the page's toast; "" when the dialog was cancelled.
  Expected<std::string> ImportRolanLauncherFile();

 private:
  App& app_;
  LauncherMethods& data_;
};

void BindLaunch(shell::Registry& registry, LaunchMethods& m);

}  // namespace app

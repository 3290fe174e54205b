// Re-extraction of launcher item icons on request. Extraction reads files and may take a while;
// the store is only touched to read and to write the items.
#include "app/app_launcher.h"
#include "launcher/icons.h"

namespace app {

Status LauncherMethods::RefreshLauncherItemIcon(int64_t id) {
  return change([&](store::DB& db) -> Status {
    auto item = store::GetLauncherItem(db, id);
    if (!item) return tl::unexpected(item.error());
    item->IconCache = launcher::FileIconDataURLEx(item->Path, "");
    auto saved = store::SaveLauncherItem(db, std::move(*item));
    if (!saved) return tl::unexpected(saved.error());
    return {};
  });
}

Expected<int64_t> LauncherMethods::RefreshLauncherGroupIcons(int64_t groupID) {
  auto count = app_.withStore([&](store::DB& db) -> Expected<int64_t> {
    auto items = store::ListLauncherItems(db, groupID);
    if (!items) return tl::unexpected(items.error());
    int64_t saved = 0;
    for (auto& item : *items) {
      std::string icon = launcher::FileIconDataURLEx(item.Path, "");
      if (icon == item.IconCache) continue;
      item.IconCache = std::move(icon);
      if (store::SaveLauncherItem(db, std::move(item))) ++saved;
    }
    return saved;
  });
  if (count && *count > 0) app_.emitLauncherChanged();
  return count;
}

}  // namespace app

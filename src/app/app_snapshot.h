#pragma once
// The launcher snapshot from the application's side: what it is built from, and the launcher
// process's reads, which come from the snapshot whenever it can be read.
#include <cstdint>
#include <optional>
#include <vector>

#include "launcher/snapshot.h"
#include "store/launcher.h"

namespace app {

// The snapshot of these store records; the revision is the preferences' sync revision. The items'
// texts (icons of up to 512 KiB each) are moved, not copied.
[[nodiscard]] launcher::Snapshot BuildLauncherSnapshot(const std::vector<store::LauncherGroup>& groups,
                                                       std::vector<store::LauncherItem> items,
                                                       const store::LauncherPrefs& prefs);

// Launcher-mode reads. Nothing means "ask the store": the snapshot cannot be read (or, for the
// groups, holds none).
[[nodiscard]] std::optional<std::vector<store::LauncherGroup>> SnapshotLauncherGroups();
// groupID <= 0: every item. Items carry no updatedAt.
[[nodiscard]] std::optional<std::vector<store::LauncherItem>> SnapshotLauncherItems(int64_t groupID);
// The item with that id, for launching; nothing also when the snapshot has no such item.
[[nodiscard]] std::optional<store::LauncherItem> SnapshotLauncherItem(int64_t id);
// The snapshot's preferences (icon size below 32 reads as 48, a missing roundCorner as on) with
// the window bounds of the bounds file, else the store's.
[[nodiscard]] std::optional<store::LauncherPrefs> SnapshotLauncherPrefs(store::DB& db);
// 0 when the snapshot cannot be read.
[[nodiscard]] int64_t SnapshotLauncherSyncRev();

}  // namespace app

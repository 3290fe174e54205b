#pragma once
// Module backups: one module's records and groups as a JSON bundle (sealed into a ".pbak" file by
// backup_file.h), and the import that replaces the module with a bundle's content.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/expected.h"
#include "store/backup_tunnels.h"
#include "store/connections.h"
#include "store/databases.h"
#include "store/db.h"
#include "store/launcher.h"
#include "store/vault.h"

namespace store {

// A launcher item with its group named instead of numbered.
struct LauncherItemBackup {
  std::string GroupName;  // "" when the group no longer exists
  std::string Title;
  std::string Path;
  std::string Args;
  std::string WorkDir;
  std::string IconCache;
  int64_t Sort = 0;
};

struct ModuleBundle {
  int64_t PellmorExport = 0;
  std::string Module;
  std::string ExportedAt;
  std::vector<std::string> Groups;
  std::vector<Connection> Connections;
  std::vector<Database> Databases;
  std::vector<TunnelHostRef> TunnelHosts;  // the SSH hosts of Databases
  std::vector<Favorite> Favorites;
  std::vector<Note> Notes;
  std::vector<GalleryImage> Gallery;
  std::vector<Bookmark> Bookmarks;
  std::vector<WebPassword> Passwords;
  std::vector<LauncherGroup> LauncherGroups;
  std::vector<LauncherItemBackup> LauncherItems;
  std::optional<LauncherPrefs> Prefs;
};

// "remote", "database", "commands", "notes", "gallery", "bookmarks", "passwords" or "launcher"
// (with their other names); else "不支持的备份模块: %s" with the text received.
[[nodiscard]] Expected<std::string> NormalizeBackupModule(const std::string& module);
// The label of a normalised module ("远程", "记事本", …); "" for anything else.
[[nodiscard]] std::string BackupModuleLabel(const std::string& module);
// The largest bundle text a normalised module's backup may inflate to; 0 for anything else.
[[nodiscard]] size_t MaxBundleBytes(const std::string& module);

[[nodiscard]] Expected<ModuleBundle> ExportModuleBundle(DB& db, const std::string& module);
// The bundle as JSON text, keys in the bundle's order, empty lists left out.
[[nodiscard]] std::string EncodeModuleBundle(const ModuleBundle& b);
// Replaces the module's data with the bundle in the JSON text; the number of records inserted (for
// the launcher: items). The whole replacement is one transaction: on any failure, and when the
// process dies half-way, the module stays as it was.
[[nodiscard]] Expected<int64_t> ImportModuleBundle(DB& db, std::string json, const std::string& module);

struct ApplyResult {
  int64_t inserted = 0;
  Status status;
};
// Runs apply inside one store transaction: committed when it succeeds, rolled back otherwise.
[[nodiscard]] Expected<int64_t> importWithRollback(DB& db, const std::function<ApplyResult()>& apply);
// Clears the module, then inserts the bundle's groups and records through the module's own saves.
[[nodiscard]] ApplyResult applyModuleBundle(DB& db, const ModuleBundle& b, const std::string& module);
[[nodiscard]] Status clearModuleData(DB& db, const std::string& module);

}  // namespace store

#pragma once
// Module backups of the main window: a module sealed into a ".pbak" file chosen in the save
// dialog, and a ".pbak" file chosen in the open dialog replacing a module.
#include <string>

#include "app/app.h"
#include "shell/registry.h"

namespace app {

class BackupMethods {
 public:
  explicit BackupMethods(App& app) : app_(app) {}

  // The path written, or "" when the dialog was cancelled.
  Expected<std::string> ExportModuleBackup(std::string module, std::string password);
  // The message for the user, or "" when the dialog was cancelled.
  Expected<std::string> ImportModuleBackup(std::string module, std::string password);

 private:
  App& app_;
};

// The chosen path with ".pbak" appended unless it already ends so (any letter case).
[[nodiscard]] std::string withBackupExtension(const std::string& path);

void BindBackup(shell::Registry& registry, BackupMethods& m);

}  // namespace app

// Process entry: one instance per role, the store opening, the diagnostic log, then the shell until it ends.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/app_backup.h"
#include "app/app_database.h"
#include "app/app_dock.h"
#include "app/app_groups.h"
#include "app/app_host_import.h"
#include "app/app_launch.h"
#include "app/app_launcher.h"
#include "app/app_remote.h"
#include "app/app_vault.h"
#include "app/askpass.h"
#include "app/bindings.h"
#include "app/diag.h"
#include "app/instance.h"
#include "build_version.h"
#include "platform/cache_folder.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/signals.h"
#include "shell/shell.h"

int main(int argc, char** argv) {
  // The askpass helper that ssh starts: no log, store or bridge.
  if (auto status = app::RunAskpassIfAsked(argc, argv)) return *status;
  // Early, so a signal during start-up already ends us the orderly way.
  platform::CatchTerminationSignals();
  std::vector<std::string> args(argv, argv + argc);
  // Answered before the log, the instance guard and the store: it touches nothing.
  if (app::HasSwitch(args, "--version")) {
    std::printf("Pellmor %s\n", buildVersion);
    return 0;
  }
  bool launcherMode = app::HasSwitch(args, "--launcher");

  bool other = false;
  auto instance = app::EnforceSingleInstance(launcherMode, &other);
  app::App application(args);
  // The store opens on a thread of its own while the log starts, the methods are bound and the
  // bridge comes up: the first call that needs it is answered that much sooner.
  if (instance && !other) application.BeginOpeningStore();
  app::diag::Boot(launcherMode);
  if (!instance) {
    app::diag::Flush();
    platform::ShowErrorBox("Pellmor", instance.error().message);
    return 1;
  }
  if (other) {
    app::diag::Flush();
    return 0;
  }

  app::DatabaseMethods databaseMethods(application);
  app::GroupMethods groupMethods(application);
  app::RemoteMethods remoteMethods(application);
  app::VaultMethods vaultMethods(application);
  app::LauncherMethods launcherMethods(application);
  app::BackupMethods backupMethods(application);
  app::DockMethods dockMethods(application);
  app::HostImportMethods hostImportMethods(application);
  app::LaunchMethods launchMethods(application, launcherMethods);
  shell::Registry registry;
  app::BindApp(registry, application);
  app::BindDatabase(registry, databaseMethods);
  app::BindGroups(registry, groupMethods);
  app::BindRemote(registry, remoteMethods);
  app::BindVault(registry, vaultMethods);
  app::BindLauncher(registry, launcherMethods);
  app::BindBackup(registry, backupMethods);
  app::BindDock(registry, dockMethods);
  app::BindHostImport(registry, hostImportMethods);
  app::BindLaunch(registry, launchMethods);

  shell::Options options;
  options.role = launcherMode ? "launcher" : "main";
  options.window = application.WindowOptions();
  options.assetHook = [&application](const std::string& p) { return application.RewriteAssetPath(p); };
  options.hooks.startup = [&application](std::shared_ptr<shell::Context> c) { application.startup(std::move(c)); };
  options.hooks.domReady = [&application] { application.domReady(); };
  options.hooks.beforeClose = [&application] { return application.beforeClose(); };
  options.hooks.shutdown = [&application, &databaseMethods] {
    databaseMethods.Shutdown();
    application.shutdown();
  };
  options.registry = &registry;
  options.webDataDir =
      platform::JoinPath(platform::SnapshotDir(), "webview-" + platform::InstanceKey() + "-" + options.role);
  options.pagePortFile =
      platform::JoinPath(platform::SnapshotDir(), "page-port-" + platform::InstanceKey() + "-" + options.role);
  options.bridgeFile =
      platform::JoinPath(platform::SnapshotDir(), "bridge-" + platform::InstanceKey() + "-" + options.role + ".json");
  options.log = [](const std::string& line) { app::diag::Log(line); };

  int status = 0;
  if (auto st = shell::Run(std::move(options)); !st) {
    std::fprintf(stderr, "Error: %s\n", st.error().message.c_str());
    status = 1;
  }
  // The store is closed and the bridge stopped; the watcher threads still hold the App, so the
  // process ends here rather than running destructors under them.
  app::diag::Flush();
  std::fflush(nullptr);
  std::_Exit(status);
}

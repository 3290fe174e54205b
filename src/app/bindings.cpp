#include "app/bindings.h"

#define PELLMOR_BIND(method) registry.Bind(#method, &app, &App::method)

namespace app {

void BindApp(shell::Registry& registry, App& app) {
  PELLMOR_BIND(GetVersion);
  PELLMOR_BIND(IsDBReady);
  PELLMOR_BIND(PingDB);
  PELLMOR_BIND(GetDbPath);
  PELLMOR_BIND(GetDbSizeBytes);
  PELLMOR_BIND(GetDbSizeLabel);
  PELLMOR_BIND(GetTheme);
  PELLMOR_BIND(GetPageStart);
  PELLMOR_BIND(OpenDataFolder);
  PELLMOR_BIND(OpenExternalURL);
  PELLMOR_BIND(AppMode);
  PELLMOR_BIND(QuitApp);
  PELLMOR_BIND(ShowWindow);
  PELLMOR_BIND(HideToTray);
  PELLMOR_BIND(IsHidden);
  PELLMOR_BIND(OpenLightLauncher);
  PELLMOR_BIND(UIAckWake);
  PELLMOR_BIND(NeedUnlock);
  PELLMOR_BIND(Unlock);
  PELLMOR_BIND(Lock);
  PELLMOR_BIND(LockAndMaybeTray);
  PELLMOR_BIND(GetSettings);
  PELLMOR_BIND(SaveSettings);
  PELLMOR_BIND(DiagLog);
  PELLMOR_BIND(GetDiagLogPath);
  PELLMOR_BIND(OpenDiagLog);
  PELLMOR_BIND(ListSystemTools);
  PELLMOR_BIND(RunSystemTool);
  PELLMOR_BIND(LaunchSystemTool);
}

}  // namespace app

// The main process's item in the desktop's tray: show, open the launcher, hide, quit. The
// launcher process has none.
#include <string>

#include "app/app.h"
#include "app/diag.h"
#include "app/tray_icon.h"
#include "platform/files.h"

namespace app {

namespace {

// The item's id: hosts keep its place and whether it is shown by it, so it never changes.
constexpr const char* kTrayId = "pellmor-5b0f3c2e-8d4a-4f61-9a7e-2c1d7e93b6a4";
constexpr const char* kTrayTitle = "Pellmor · Pellmor";

// Writes the carried picture to a folder of this user (written anew each start, so that a
// changed picture in a new version shows at once); "" when it cannot be written.
std::string WriteTrayIcon() {
  auto run = platform::RuntimeDir();
  auto folder = run ? platform::PrivateFolder(platform::JoinPath(*run, "Pellmor")) : run;
  if (!folder) {
    diag::Logf("tray icon folder: {}", folder.error().message);
    return "";
  }
  std::string path = platform::JoinPath(*folder, "trayicon.png");
  if (auto st = platform::WriteFileAtomic(path, TrayIconPng(), 0644); !st) {
    diag::Logf("tray icon write: {}", st.error().message);
    return "";
  }
  return path;
}

}  // namespace

void App::startTray() {
  auto c = ctx();
  if (!c) return;
  shell::TrayOptions t;
  t.id = kTrayId;
  t.title = kTrayTitle;
  t.iconPath = WriteTrayIcon();
  t.menu = {
      {"显示主窗口",
       [this] {
         diag::Log("tray menu: show");
         ShowWindow();
       }},
      {"打开Pellmor启动",
       [this] {
         diag::Log("tray menu: launcher");
         if (auto st = OpenLightLauncher(); !st) diag::Logf("tray menu: launcher failed: {}", st.error().message);
       }},
      {"缩到托盘",
       [this] {
         diag::Log("tray menu: hide");
         HideToTray();
       }},
      {"", nullptr},
      {"退出程序",
       [this] {
         diag::Log("tray menu: quit");
         QuitApp();
       }},
  };
  t.activateItem = 0;
  t.log = [](const std::string& text) { diag::Log(text); };
  if (auto st = c->StartTray(std::move(t)); !st)
    diag::Logf("tray: running without a tray icon: {}", st.error().message);
  else
    trayStarted_ = true;
}

void App::stopTray() {
  if (auto c = ctx()) c->StopTray();
}

}  // namespace app

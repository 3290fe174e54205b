#include "app/app_snapshot.h"

#include <chrono>
#include <thread>

#include "app/app.h"
#include "app/app_dock.h"
#include "app/diag.h"
#include "app/instance.h"
#include "launcher/icons.h"
#include "platform/files.h"
#include "platform/named.h"
#include "platform/process.h"

namespace app {

using pellmor::Fail;

launcher::Snapshot BuildLauncherSnapshot(const std::vector<store::LauncherGroup>& groups,
                                         std::vector<store::LauncherItem> items, const store::LauncherPrefs& prefs) {
  launcher::Snapshot s;
  s.Rev = prefs.SyncRev;
  s.Groups.reserve(groups.size());
  for (const auto& g : groups) s.Groups.push_back({g.ID, g.Name, g.Sort});
  s.Items.reserve(items.size());
  for (auto& i : items)
    s.Items.push_back({i.ID, i.GroupID, std::move(i.Title), std::move(i.Path), std::move(i.Args), std::move(i.WorkDir),
                       std::move(i.IconCache), i.Sort});
  s.Prefs = {prefs.IconSize, prefs.Columns,  prefs.LayoutMode,  prefs.Skin,   prefs.Opacity,
             prefs.TopMost,  prefs.EdgeHide, prefs.RoundCorner, prefs.SyncRev};
  return s;
}

namespace {
store::LauncherItem FromSnapshot(const launcher::SnapshotItem& i) {
  return {i.ID, i.GroupID, i.Title, i.Path, i.Args, i.WorkDir, i.IconCache, i.Sort, ""};
}
}  // namespace

std::optional<std::vector<store::LauncherGroup>> SnapshotLauncherGroups() {
  auto s = launcher::ReadSnapshot();
  if (!s || s->Groups.empty()) return std::nullopt;
  std::vector<store::LauncherGroup> out;
  out.reserve(s->Groups.size());
  for (const auto& g : s->Groups) out.push_back({g.ID, g.Name, g.Sort});
  return out;
}

std::optional<std::vector<store::LauncherItem>> SnapshotLauncherItems(int64_t groupID) {
  auto s = launcher::ReadSnapshot();
  if (!s) return std::nullopt;
  std::vector<store::LauncherItem> out;
  for (const auto& i : s->Items)
    if (groupID <= 0 || i.GroupID == groupID) out.push_back(FromSnapshot(i));
  return out;
}

std::optional<store::LauncherItem> SnapshotLauncherItem(int64_t id) {
  auto s = launcher::ReadSnapshot();
  if (!s) return std::nullopt;
  for (const auto& i : s->Items)
    if (i.ID == id) return FromSnapshot(i);
  return std::nullopt;
}

std::optional<store::LauncherPrefs> SnapshotLauncherPrefs(store::DB& db) {
  auto s = launcher::ReadSnapshot();
  if (!s) return std::nullopt;
  const auto& sp = s->Prefs;
  store::LauncherPrefs p;
  p.IconSize = sp.IconSize < 32 ? 48 : sp.IconSize;
  p.Columns = sp.Columns;
  p.LayoutMode = sp.LayoutMode;
  p.Skin = sp.Skin;
  p.Opacity = sp.Opacity;
  p.TopMost = sp.TopMost;
  p.EdgeHide = sp.EdgeHide;
  p.RoundCorner = sp.RoundCorner.value_or(true);
  p.SyncRev = sp.SyncRev;
  if (auto b = launcher::ReadWindowBounds()) {
    p.WinX = b->X, p.WinY = b->Y, p.WinW = b->W, p.WinH = b->H;
  } else {
    auto stored = store::GetLauncherPrefs(db);
    p.WinX = stored.WinX, p.WinY = stored.WinY, p.WinW = stored.WinW, p.WinH = stored.WinH;
  }
  return p;
}

int64_t SnapshotLauncherSyncRev() {
  auto s = launcher::ReadSnapshot();
  return s ? s->Rev : 0;
}

// ---- App: writing and announcing ----

namespace {
// Scripts that take their host program's icon and have none yet get it now and keep it (their
// save renews updated_at but is no change to announce).
void fillScriptIcons(store::DB& db, std::vector<store::LauncherItem>& items) {
  for (auto& item : items) {
    if (!item.IconCache.empty() || launcher::preferHostIconPath(item.Path).empty()) continue;
    std::string icon = launcher::FileIconDataURLEx(item.Path, "");
    if (icon.empty()) continue;
    item.IconCache = std::move(icon);
    (void)store::SaveLauncherItem(db, item);
  }
}

// One pass: the store's launcher data into the snapshot file. A failing read leaves the file.
void WriteSnapshotFromStore(store::DB& db, bool fillIcons) {
  auto groups = store::ListLauncherGroups(db);
  if (!groups) return;
  auto items = store::ListLauncherItems(db, 0);
  if (!items) return;
  if (fillIcons) fillScriptIcons(db, *items);
  auto prefs = store::GetLauncherPrefs(db);
  if (auto st = launcher::WriteSnapshot(BuildLauncherSnapshot(*groups, std::move(*items), prefs)); !st)
    diag::Logf("launcher snapshot write: {}", st.error().message);
}
}  // namespace

void App::writeLauncherSnapshotEx(bool fillIcons) {
  auto* d = db();
  if (!d) return;
  // The request is recorded before the lock is tried: a writer already running sees it and writes
  // once more, so no change is left out of the file.
  snapshotRerun_ = true;
  for (;;) {
    std::unique_lock lock(snapshotWriterMu_, std::try_to_lock);
    if (!lock.owns_lock()) return;
    bool again = false;
    while (snapshotRerun_.exchange(false)) {
      WriteSnapshotFromStore(*d, fillIcons);
      // The change that asked for this pass has woken the launcher already, maybe before the file
      // held it: wake it again.
      if (again) (void)platform::NamedEvent::Pulse(kLauncherSyncEvent);
      again = true;
    }
    lock.unlock();
    if (!snapshotRerun_) return;
  }
}

void App::emitLauncherChanged() {
  if (auto* d = db()) store::BumpLauncherSyncRev(*d);
  writeLauncherSnapshotEx(true);
  (void)platform::NamedEvent::Pulse(kLauncherSyncEvent);
  emit("launcher:changed");
}

Status App::OpenLightLauncher() {
  diag::Log("OpenLightLauncher begin");
  if (platform::NamedMutex::Held(kLauncherMutex)) {
    diag::Log("OpenLightLauncher reuse hwnd=true");
    (void)platform::NamedEvent::Pulse(kLauncherRevealEvent);
    std::thread([this] { writeLauncherSnapshotEx(false); }).detach();
    return {};
  }
  if (!launcher::ReadSnapshot()) {
    diag::Log("OpenLightLauncher cold no-snap write sync");
    writeLauncherSnapshotEx(false);
  } else {
    diag::Log("OpenLightLauncher cold has-snap write async");
    std::thread([this] { writeLauncherSnapshotEx(false); }).detach();
  }
  std::string exe = platform::ExePath();
  if (exe.empty()) {
    diag::Log("OpenLightLauncher exe err=unknown executable path");
    return Fail("无法确定程序文件的位置");
  }
  auto st = platform::StartDetached(exe, {"--launcher"}, platform::DirName(exe));
  diag::Logf("OpenLightLauncher start err={}", st ? "" : st.error().message);
  return st;
}

// ---- App: the launcher process's side ----

namespace {
bool MainAlive() { return platform::NamedMutex::Held(kMainMutex); }
}  // namespace

void App::ensureMainRunning() {
  if (MainAlive()) return;
  std::string exe = platform::ExePath();
  auto st =
      exe.empty() ? Fail("unknown executable path") : platform::StartDetached(exe, {"--tray"}, platform::DirName(exe));
  diag::Logf("launcher: main not running, start err={}", st ? "" : st.error().message);
  if (!st) return;
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(4);
  while (!MainAlive() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(80));
}

void App::startLauncherWatchers() {
  startLauncherSyncWatcher();
  startMainPresenceWatcher();
}

void App::startLauncherSyncWatcher() {
  launcherSyncEvent_ = platform::NamedEvent::CreateWaiter(kLauncherSyncEvent);
  if (!launcherSyncEvent_) {
    diag::Log("launcher sync event: cannot create");
    return;
  }
  platform::NamedEvent* ev = launcherSyncEvent_.get();
  std::thread([this, ev] {
    while (!quitting_) {
      if (!ev->Wait(std::chrono::milliseconds(800)) || quitting_) continue;
      // The window's own preferences (top-most, edge hiding, corners) take effect here, not only
      // at the next start: the page reloads the rest.
      if (auto* d = db())
        if (auto prefs = SnapshotLauncherPrefs(*d)) takeLauncherWindowPrefs(*this, *prefs);
      emit("launcher:changed");
    }
  }).detach();
}

// A launcher that saw the main process quits once it is gone; one that never saw it keeps running.
void App::startMainPresenceWatcher() {
  std::thread([this] {
    bool seen = MainAlive();
    while (!quitting_) {
      std::this_thread::sleep_for(std::chrono::milliseconds(600));
      if (quitting_) break;
      if (MainAlive()) {
        seen = true;
        continue;
      }
      if (!seen) continue;
      diag::Log("main process gone → launcher quits");
      if (auto c = ctx()) c->Quit();
      break;
    }
  }).detach();
}

}  // namespace app

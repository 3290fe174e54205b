#pragma once
// The launcher window at a screen edge: the edge-hide watcher of the launcher process, the
// pauses and corner setting the page asks for, revealing and closing the launcher window from
// either process. The decisions are launcher::EdgeDock's; this side finds the window on the X
// display and moves it.
#include <chrono>
#include <cstdint>

#include "app/app.h"
#include "shell/registry.h"
#include "store/launcher.h"

namespace app {

class DockMethods {
 public:
  explicit DockMethods(App& app) : app_(app) {}

  // Launcher mode only; ms is clamped to 200..8000.
  void PauseLauncherEdgeHide(int64_t ms);
  // Launcher mode only.
  void ApplyLauncherRoundCorner(bool on);
  // The page reports its window's bounds: kept in the bounds file (launcher) or the launcher
  // preferences (main). Reports of a window mostly off screen are dropped; the size is clamped
  // to 280..4000 × 240..3000. While the window is edge-hidden its last visible bounds are kept.
  Status SaveLauncherWindowBounds(int64_t x, int64_t y, int64_t w, int64_t h);

 private:
  App& app_;
};

void BindDock(shell::Registry& registry, DockMethods& m);

// Process-wide docking operations.
void pauseEdgeHide(std::chrono::milliseconds d);
void setEdgeHideEnabled(bool on);
[[nodiscard]] bool isLauncherEdgeHidden();
// Brings the launcher window (found by title) back from an edge; false when it stayed.
bool revealLauncherWindow();
void setLauncherRoundCornerEnabled(bool on);
// Launcher process: top-most (with topMost or edgeHide), edge hiding and corners as the
// preferences say, at once.
void takeLauncherWindowPrefs(App& app, const store::LauncherPrefs& prefs);
// Launcher process: puts the stored window preferences and bounds on the window.
void applyLauncherWindowPrefs(App& app);
// Launcher process: keeps the window's current (or last visible) bounds in the bounds file.
void saveLauncherBoundsNow(App& app);
// Starts the 80 ms watcher once per process (and turns edge hiding on); it ends with quitting.
void startEdgeHideWatcher(const std::atomic<bool>& quitting);
// Launcher process: each pulse of the reveal event (a second launcher start, OpenLightLauncher)
// brings the launcher window back from its edge and to the front.
void watchLauncherReveal(const std::atomic<bool>& quitting);

}  // namespace app

#pragma once
// The launcher window at a screen edge: the edge-hide watcher of the launcher process, the
// pauses and corner setting the page asks for, revealing and closing the launcher window from
// either process. The decisions are launcher::EdgeDock's; this side finds the window on the X
// display and moves it.
#include <chrono>
#include <cstdint>

#include "app/app.h"
#include "shell/registry.h"

namespace app {

inline constexpr const char* kLauncherWindowTitle = "Pellmor · 启动器";

class DockMethods {
 public:
  explicit DockMethods(App& app) : app_(app) {}

  // Launcher mode only; ms is clamped to 200..8000.
  void PauseLauncherEdgeHide(int64_t ms);
  // Launcher mode only.
  void ApplyLauncherRoundCorner(bool on);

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
// Starts the 80 ms watcher once per process (and turns edge hiding on); it ends with quitting.
void startEdgeHideWatcher(const std::atomic<bool>& quitting);
// Launcher process: each pulse of the reveal event (a second launcher start, OpenLightLauncher)
// brings the launcher window back from its edge and to the front.
void watchLauncherReveal(const std::atomic<bool>& quitting);

}  // namespace app

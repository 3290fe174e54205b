#pragma once
// Top-level windows of the X display, found and moved through the window manager's (EWMH)
// announcements. Each X11Desktop holds its own display connection and is used by one thread at a
// time; without a display nothing is found and every operation answers false.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/display.h"

namespace platform {

using WindowId = unsigned long;
class X11Connection;

struct TopLevelWindow {
  WindowId id = 0;
  int pid = 0;  // _NET_WM_PID; 0 when the client did not say
  std::string title;
  bool viewable = false;   // mapped on screen (it may still be covered)
  bool minimised = false;  // iconic, or hidden by the window manager
};

// Space the window manager's frame adds on each side of a client window.
struct FrameExtents {
  long Left = 0, Right = 0, Top = 0, Bottom = 0;
};

class X11Desktop {
 public:
  // Connects to $DISPLAY; nullptr when there is none or it cannot be reached.
  [[nodiscard]] static std::unique_ptr<X11Desktop> Open();
  ~X11Desktop();
  X11Desktop(const X11Desktop&) = delete;
  X11Desktop& operator=(const X11Desktop&) = delete;

  // The managed top-level windows in the window manager's order (oldest first).
  [[nodiscard]] std::vector<TopLevelWindow> List();
  // The first managed window with exactly this title.
  [[nodiscard]] std::optional<TopLevelWindow> FindByTitle(const std::string& title);
  [[nodiscard]] std::optional<WindowId> ActiveWindow();
  // True once a window manager announces itself (_NET_SUPPORTING_WM_CHECK on the root).
  [[nodiscard]] bool WindowManagerRuns();
  // The client area in root coordinates.
  [[nodiscard]] std::optional<Rect> Geometry(WindowId w);
  [[nodiscard]] FrameExtents Frame(WindowId w);
  bool IsMinimised(WindowId w);
  // Moves (and with a positive size resizes) the client window; the window manager places its
  // frame around it.
  bool Move(WindowId w, long x, long y, long width = 0, long height = 0);
  // Restores a minimised window, raises it and asks the window manager to give it the focus
  // (announced as a pager's request, which window managers do not refuse as focus stealing).
  bool Activate(WindowId w);
  // Asks the window's client to close it, as its close button would.
  bool Close(WindowId w);
  // Makes sure every request so far has reached the server.
  void Sync();

  // The title of one window; empty when it has none or is gone.
  [[nodiscard]] std::string Title(WindowId w);
  [[nodiscard]] bool IsMapped(WindowId w);
  [[nodiscard]] std::optional<std::pair<int, int>> Pointer();
  // The work area the window manager announces for the current desktop.
  [[nodiscard]] std::optional<Rect> WorkArea();
  // The monitors (RandR outputs in use) in root coordinates; none without the extension.
  [[nodiscard]] std::vector<Rect> Monitors();
  // Rounds the window's corners with a shape mask when no compositor runs (transparent corners
  // show black without one); otherwise, or with radius 0, removes any shape. Either way the
  // whole window takes input again.
  void ShapeCorners(WindowId w, int radius);
  // Cuts the window down to one rectangle of its own area (window coordinates), for drawing and
  // input alike; the rest of it is no longer on screen.
  void ShapeToRect(WindowId w, const Rect& part);

 private:
  using Impl = X11Connection;  // platform/x11_module.h
  explicit X11Desktop(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Activates the first managed window with this title; false when there is none.
bool ActivateWindowByTitle(const std::string& title);
// Activates the first viewable, titled window of the process; false when it has none.
bool ActivateWindowOfProcess(int pid);
// Asks the first window with this title to close; false when there is none.
bool CloseWindowByTitle(const std::string& title);

}  // namespace platform

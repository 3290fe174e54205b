#pragma once
// What the desktop's display tells about its screens.
#include <optional>

namespace platform {

struct Rect {
  long Left = 0, Top = 0, Width = 0, Height = 0;
};

// The work area of the current desktop (the screen without panels and docks) as the window
// manager announces it on the X display; nothing without a display or an announcement.
[[nodiscard]] std::optional<Rect> DesktopWorkArea();

}  // namespace platform

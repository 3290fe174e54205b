/*
 * Opens the X desktop for a single query and passes on its answer.
 */
#include "platform/display.h"

#include "platform/x11_windows.h"

namespace platform {

std::optional<Rect> DesktopWorkArea() {
  auto desk = X11Desktop::Open();
  if (!desk) return std::nullopt;
  return desk->WorkArea();
}

}  // namespace platform

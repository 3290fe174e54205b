#pragma once
// The module's display connection over Xlib.
#include "platform/x11_module.h"

namespace platform {

// Connects to $DISPLAY; null when it cannot be reached.
[[nodiscard]] X11Connection* OpenXlibConnection();

}  // namespace platform

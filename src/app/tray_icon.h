#pragma once
#include <string_view>

namespace app {

// The PNG bytes of the tray icon.
[[nodiscard]] std::string_view TrayIconPng();

}  // namespace app

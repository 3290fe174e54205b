#pragma once
// The native back end: one GTK window holding a WebKitGTK view of the page served by the
// process's own bridge. The window is built only where the toolkit was found
// (PELLMOR_NATIVE_SHELL); the address rules below are always there.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "shell/backend.h"

namespace shell {

class Bridge;

struct NativeConfig {
  WindowOptions window;
  std::string pageUrl;  // the bridge's page address with the token in the fragment
  std::string origin;   // "http://127.0.0.1:<port>": the only origin the view may show
  std::string dataDir;  // the view's website data (local storage, cache), kept across starts
  std::shared_ptr<Bridge> bridge;
  std::function<bool()> beforeClose;
};

// Opens the display for the window; false when there is none (a Wayland session without
// XWayland). Called before the bridge starts: only a page shown in our own window gets the
// remembered port.
[[nodiscard]] bool OpenDisplay();
// Builds the window on the calling thread (the display open), which must then run WaitForEnd.
[[nodiscard]] std::shared_ptr<BackendContext> OpenNativeWindow(NativeConfig config);

// True when the page at uri may be shown: same scheme, host and port as origin.
[[nodiscard]] bool SameOrigin(const std::string& uri, const std::string& origin);

}  // namespace shell

namespace shell {

// The local path of a dropped "file://" address (percent escapes decoded); nothing for other
// schemes, other hosts or an escape that does not decode.
[[nodiscard]] std::optional<std::string> PathFromFileUri(const std::string& uri);

}  // namespace shell

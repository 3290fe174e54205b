#pragma once
// The native back end: one GTK window holding a WebKitGTK view of the page served by the
// process's own bridge. The window lives in a module of its own (shell/gtk/, built as
// pellmor-native.so where the toolkit was found), so that only a process that shows it maps the
// toolkit; the executable opens the module with dlopen and reaches it through the one table
// below. The address rules are always built into both.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "common/expected.h"
#include "shell/backend.h"

namespace shell {

struct NativeConfig {
  WindowOptions window;
  std::string pageUrl;  // the bridge's page address with the token in the fragment
  std::string origin;   // "http://127.0.0.1:<port>": the only origin the view may show
  std::string dataDir;  // the view's website data (a private folder); empty: kept in memory
  // What the window needs of the executable: the bridge's events and the desktop's opener.
  std::function<void(const std::string& event, const nlohmann::json& args)> emit;
  std::function<pellmor::Status(const std::string& url)> openUrl;
  std::function<bool()> beforeClose;
};

// Raised whenever NativeConfig, the Context classes or the table change shape: a module of
// another build is refused rather than called with the wrong layout.
inline constexpr unsigned kNativeModuleAbi = 1;

// True when the page at uri may be shown: same scheme, host and port as origin.
[[nodiscard]] bool SameOrigin(const std::string& uri, const std::string& origin);

// The local path of a dropped "file://" address (percent escapes decoded); nothing for other
// schemes, other hosts or an escape that does not decode.
[[nodiscard]] std::optional<std::string> PathFromFileUri(const std::string& uri);

}  // namespace shell

// The table the module hands out.
struct PellmorNativeModule {
  unsigned abi;         // kNativeModuleAbi of the module's build
  unsigned configSize;  // sizeof(NativeConfig) there
  // Opens the display for the window; false when there is none (a Wayland session without
  // XWayland). Called before the bridge starts: only a page shown in our own window gets the
  // remembered port.
  bool (*openDisplay)();
  // Builds the window on the calling thread (the display open), which must then run WaitForEnd.
  std::shared_ptr<shell::BackendContext> (*openWindow)(shell::NativeConfig config);
};

// The module's one exported symbol.
extern "C" const PellmorNativeModule* pellmor_native_module();

namespace shell {

// The file name of the module.
inline constexpr const char* kNativeModuleName = "pellmor-native.so";

// Opens the module (platform::OpenModule); an error (in the user's words) when it is missing,
// does not load or is of another build.
[[nodiscard]] pellmor::Expected<const PellmorNativeModule*> LoadNativeModule();

}  // namespace shell

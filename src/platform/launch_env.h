#pragma once
// The environment a program started on the user's behalf gets: ours without what belongs to this
// program, its web view or the tool chains it may have been started from.
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Variables a started program must not inherit (name in upper case):
// - this program's own: PELLMOR_*;
// - those of web-view hosts and editors' tool chains: names containing ELECTRON, CHROME,
//   CHROMIUM, WEBVIEW, WEBKIT (the host of our window), VSCODE or ORIGINAL_XDG; names CURSOR or
//   CURSOR_* (the editor's; the desktop's XCURSOR_* stay, they set the pointer theme);
// - package managers' of JavaScript: NPM_*, NODE_*, NVM_*, YARN_*, PNPM_*, and NODE_OPTIONS,
//   ELECTRON_RUN_AS_NODE;
// - start-up notification addressed to this program, which a started one would answer in our
//   name: DESKTOP_STARTUP_ID, XDG_ACTIVATION_TOKEN, GIO_LAUNCHED_DESKTOP_FILE,
//   GIO_LAUNCHED_DESKTOP_FILE_PID.
[[nodiscard]] bool shouldDropEnvKey(std::string_view upperName);
// A PATH value: /usr/local/bin, /usr/bin and /bin first, then the value's own elements (trimmed,
// non-empty, each once), ending after the element that takes the running length (each element
// plus one) past 2048.
[[nodiscard]] std::string shrinkPath(std::string_view value);
// The entries kept from env: not blank-named, not dropped, values up to 8192 bytes (an oversized
// PATH is not supplied at all), PATH shrunk; names keep their case.
[[nodiscard]] std::vector<std::string> cleanLaunchEnvFrom(const std::vector<std::string>& env);
// cleanLaunchEnvFrom of this process's environment; every direct start of a launcher item or a
// system tool uses it.
[[nodiscard]] std::vector<std::string> cleanLaunchEnv();

}  // namespace platform

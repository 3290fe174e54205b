#pragma once
// Starting launcher items: directly as a detached program with a cleaned environment, through the
// desktop's opener, or with administrator rights; and showing them in the file manager.
#include <string>
#include <string_view>
#include <vector>

#include "common/expected.h"

namespace launcher {

// Trimmed text split at blanks and tabs outside double quotes; quotes toggle and are dropped;
// nothing is an escape (backslashes stay).
[[nodiscard]] std::vector<std::string> splitArgs(std::string_view text);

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
// cleanLaunchEnvFrom of this process's environment; every direct start of an item or tool uses it.
[[nodiscard]] std::vector<std::string> cleanLaunchEnv();

// Starts the item's path (resolved beside the executable): "路径为空", "找不到目标: %s". A folder is
// opened by the desktop. Otherwise in its working folder (the given one, else the path's folder):
// as administrator through pkexec, each argument of splitArgs its own argument;
// else directly, detached, with cleanLaunchEnv, falling back to the desktop's opener when the
// path cannot be executed (a document, a script without the execute bit).
[[nodiscard]] pellmor::Status LaunchPortable(const std::string& path, const std::string& args,
                                             const std::string& workDir, bool asAdmin);

// A folder is opened; a file is shown selected in the file manager. "路径为空"; a path that cannot
// be examined gives the system's error.
[[nodiscard]] pellmor::Status OpenPathInExplorer(const std::string& path);

}  // namespace launcher

/*
 * Turns an open or run-as-administrator request into a program with arguments and starts it. The
 * file is checked first, then the opener or pkexec is looked up on PATH, then the program is
 * started; failures at these steps give codes 2, 31 and 5.
 */
#include "platform/shell_execute.h"

#include <fmt/format.h>

#include "platform/files.h"
#include "platform/process.h"

namespace platform {

namespace {

// pkexec's exit statuses when the program never ran.
constexpr int kPkexecDismissed = 126;
constexpr int kPkexecRefused = 127;
// Long enough for the password prompt; pkexec hands over to the program at once when it passes.
constexpr std::chrono::seconds kPromptLimit{60};

pellmor::Status Failed(int code, const std::string& file) { return tl::unexpected(LaunchFailure(code, file)); }

}  // namespace

pellmor::Error LaunchFailure(int code, const std::string& what) {
  return pellmor::Error{fmt::format("启动失败 (code {}): {}", code, what)};
}

pellmor::Status shellExecute(const std::string& verb, const std::string& file, const std::vector<std::string>& params,
                             const std::string& folder) {
  if (file.empty() || !FileExists(file)) return Failed(kShellFileNotFound, file);
  std::string program;
  std::vector<std::string> args;
  if (verb == "open") {
    if (OnPath("xdg-open")) {
      program = "xdg-open";
    } else if (OnPath("gio")) {
      program = "gio";
      args.push_back("open");
    }
    args.push_back(file);
  } else if (verb == "runas" && OnPath("pkexec")) {
    program = "pkexec";
    args.push_back(file);
    args.insert(args.end(), params.begin(), params.end());
  }
  // Reached with no program when no opener or pkexec was found, or when the verb is neither of the
  // two.
  if (program.empty()) return Failed(kShellNoAssociation, file);
  const std::string workDir = !folder.empty() && IsDirectory(folder) ? folder : "";
  if (program == "pkexec") {
    auto ended = StartQuietWatched(program, args, workDir, kPromptLimit);
    // An empty inner optional means pkexec handed over or still runs at the limit; that counts as
    // success, as does an exit status other than these two.
    if (!ended || (*ended && (**ended == kPkexecDismissed || **ended == kPkexecRefused)))
      return Failed(kShellAccessDenied, file);
    return {};
  }
  if (!StartQuiet(program, args, workDir)) return Failed(kShellAccessDenied, file);
  return {};
}

}  // namespace platform

#include "platform/shell_execute.h"

#include <fmt/format.h>

#include "platform/files.h"
#include "platform/process.h"

namespace platform {

namespace {

pellmor::Status Failed(int code, const std::string& file) {
  return pellmor::Fail(fmt::format("启动失败 (code {}): {}", code, file));
}

}  // namespace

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
  if (program.empty()) return Failed(kShellNoAssociation, file);
  if (!StartQuiet(program, args, !folder.empty() && IsDirectory(folder) ? folder : ""))
    return Failed(kShellAccessDenied, file);
  return {};
}

}  // namespace platform

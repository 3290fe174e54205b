/*
 * Starts a launcher item or shows it in the file manager. Both entry points resolve the path
 * beside the executable first and turn an empty one away. A start then tests for a folder,
 * administrator rights, something the system cannot run itself and finally a program, in that
 * order, and the first match returns.
 */
#include "launcher/launch.h"

#include "common/text.h"
#include "launcher/portable.h"
#include "platform/files.h"
#include "platform/launch_env.h"
#include "platform/process.h"
#include "platform/shell_execute.h"

namespace launcher {

using pellmor::Fail;

namespace {}  // namespace

std::vector<std::string> splitArgs(std::string_view text) {
  std::vector<std::string> out;
  std::string t = pellmor::Trim(text), cur;
  bool inQuotes = false;
  for (char c : t) {
    // A quote only toggles the state, so it may sit inside a word: --dir="C:\a b" -x gives
    // --dir=C:\a b and -x. A quote left open takes the rest of the text, blanks included.
    if (c == '"') {
      inQuotes = !inQuotes;
    } else if ((c == ' ' || c == '\t') && !inQuotes) {
      // Runs of blanks push nothing because cur is still empty; clear() gives the moved-from
      // string a known state again.
      if (!cur.empty()) out.push_back(std::move(cur));
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) out.push_back(std::move(cur));
  return out;
}

pellmor::Status LaunchPortable(const std::string& path, const std::string& args, const std::string& workDir,
                               bool asAdmin) {
  const std::string resolved = ResolveBesideExe(path);
  if (resolved.empty()) return Fail("路径为空");
  if (!platform::FileExists(resolved)) return Fail("找不到目标: " + resolved);
  const bool folder = platform::IsDirectory(resolved);
  std::string dir = pellmor::Trim(workDir);
  dir = !dir.empty() ? ResolveBesideExe(dir) : folder ? resolved : platform::DirName(resolved);
  // Returning here means args, workDir and asAdmin have no effect on a folder.
  if (folder) return platform::shellExecute("open", resolved, {}, "");

  // Each split argument stays one argument all the way, above all for a program run as root.
  const auto argv = splitArgs(args);
  if (asAdmin) return platform::shellExecute("runas", resolved, argv, dir);
  if (!platform::IsRunnableFile(resolved)) return platform::shellExecute("open", resolved, {}, dir);
  // A program never falls back to the opener, which would open its file without the arguments.
  if (!platform::IsDirectory(dir)) return tl::unexpected(platform::LaunchFailure(platform::kShellPathNotFound, dir));
  if (!platform::StartQuiet(resolved, argv, dir, platform::cleanLaunchEnv()))
    return tl::unexpected(platform::LaunchFailure(platform::kShellAccessDenied, resolved));
  return {};
}

pellmor::Status OpenPathInExplorer(const std::string& path) {
  const std::string resolved = ResolveBesideExe(path);
  if (resolved.empty()) return Fail("路径为空");
  // Examined first, so a path that cannot be reached returns its error and never gets to the file
  // manager.
  if (auto st = platform::Examine(resolved); !st) return st;
  if (platform::IsDirectory(resolved)) return platform::shellExecute("open", resolved, {}, "");
  return platform::RevealInFileManager(resolved);
}

}  // namespace launcher

#include "launcher/launch.h"

#include <array>

#include "common/text.h"
#include "launcher/portable.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/shell_execute.h"

namespace launcher {

using pellmor::Fail;

namespace {

constexpr size_t kMaxEnvValueBytes = 8192;
constexpr size_t kMaxPathBytes = 2048;

}  // namespace

std::vector<std::string> splitArgs(std::string_view text) {
  std::vector<std::string> out;
  std::string t = pellmor::Trim(text), cur;
  bool inQuotes = false;
  for (char c : t) {
    if (c == '"') {
      inQuotes = !inQuotes;
    } else if ((c == ' ' || c == '\t') && !inQuotes) {
      if (!cur.empty()) out.push_back(std::move(cur));
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) out.push_back(std::move(cur));
  return out;
}

bool shouldDropEnvKey(std::string_view name) {
  static constexpr std::array<std::string_view, 7> kParts = {"ELECTRON", "CHROME", "CHROMIUM",    "WEBVIEW",
                                                             "WEBKIT",   "VSCODE", "ORIGINAL_XDG"};
  static constexpr std::array<std::string_view, 7> kPrefixes = {"PELLMOR_", "CURSOR_", "NPM_", "NODE_",
                                                                "NVM_",     "YARN_",   "PNPM_"};
  static constexpr std::array<std::string_view, 7> kNames = {"CURSOR",
                                                             "NODE_OPTIONS",
                                                             "ELECTRON_RUN_AS_NODE",
                                                             "DESKTOP_STARTUP_ID",
                                                             "XDG_ACTIVATION_TOKEN",
                                                             "GIO_LAUNCHED_DESKTOP_FILE",
                                                             "GIO_LAUNCHED_DESKTOP_FILE_PID"};
  for (auto p : kParts)
    if (name.find(p) != std::string_view::npos) return true;
  for (auto p : kPrefixes)
    if (pellmor::StartsWith(name, p)) return true;
  for (auto n : kNames)
    if (name == n) return true;
  return false;
}

std::string shrinkPath(std::string_view value) {
  std::vector<std::string> result;
  size_t total = 0;
  auto add = [&](std::string element) {
    for (const auto& r : result)
      if (r == element) return;
    total += element.size() + 1;
    result.push_back(std::move(element));
  };
  for (const char* dir : {"/usr/local/bin", "/usr/bin", "/bin"}) add(dir);
  size_t start = 0;
  while (start <= value.size()) {
    size_t end = value.find(':', start);
    if (end == std::string_view::npos) end = value.size();
    std::string element = pellmor::Trim(value.substr(start, end - start));
    start = end + 1;
    if (element.empty()) continue;
    add(std::move(element));
    if (total > kMaxPathBytes) break;
  }
  std::string out;
  for (const auto& r : result) out += (out.empty() ? "" : ":") + r;
  return out;
}

std::vector<std::string> cleanLaunchEnvFrom(const std::vector<std::string>& env) {
  std::vector<std::string> out;
  for (const auto& entry : env) {
    auto eq = entry.find('=');
    if (eq == std::string::npos || eq == 0) continue;
    std::string name = entry.substr(0, eq);
    std::string upper = name;
    for (auto& c : upper)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (shouldDropEnvKey(upper)) continue;
    std::string value = entry.substr(eq + 1);
    if (value.size() > kMaxEnvValueBytes) continue;
    if (name == "PATH") value = shrinkPath(value);
    out.push_back(name + "=" + value);
  }
  return out;
}

std::vector<std::string> cleanLaunchEnv() { return cleanLaunchEnvFrom(platform::Environment()); }

pellmor::Status LaunchPortable(const std::string& path, const std::string& args, const std::string& workDir,
                               bool asAdmin) {
  const std::string resolved = ResolveBesideExe(path);
  if (resolved.empty()) return Fail("路径为空");
  if (!platform::FileExists(resolved)) return Fail("找不到目标: " + resolved);
  const bool folder = platform::IsDirectory(resolved);
  std::string dir = pellmor::Trim(workDir);
  dir = !dir.empty() ? ResolveBesideExe(dir) : folder ? resolved : platform::DirName(resolved);
  if (folder) return platform::shellExecute("open", resolved, {}, "");

  // Each split argument stays one argument all the way, above all for a program run as root.
  const auto argv = splitArgs(args);
  if (asAdmin) return platform::shellExecute("runas", resolved, argv, dir);
  if (platform::StartQuiet(resolved, argv, dir, cleanLaunchEnv())) return {};
  return platform::shellExecute("open", resolved, argv, dir);
}

pellmor::Status OpenPathInExplorer(const std::string& path) {
  const std::string resolved = ResolveBesideExe(path);
  if (resolved.empty()) return Fail("路径为空");
  if (auto st = platform::Examine(resolved); !st) return st;
  if (platform::IsDirectory(resolved)) return platform::shellExecute("open", resolved, {}, "");
  return platform::RevealInFileManager(resolved);
}

}  // namespace launcher

#include "remote/xshell_launch.h"

#include <filesystem>

#include "common/text.h"
#include "platform/cache_folder.h"
#include "platform/files.h"
#include "platform/machine.h"
#include "platform/mime.h"
#include "platform/process.h"

namespace remote {

using pellmor::Fail;

namespace {

// The type Wine registers for the session files of an installed program that claims them.
constexpr char kSessionType[] = "application/x-wine-extension-xsh";

std::string Absolute(const std::string& path) {
  std::error_code ec;
  auto abs = std::filesystem::absolute(path, ec);
  return ec ? path : platform::CleanPath(abs.string());
}

// Only the session type itself counts: a generic text type would open the file, password field
// and all, in an editor or a browser.
bool OpenThroughAssociation(const std::string& session) {
  if (platform::MimeTypeOfName(session) != kSessionType || !platform::MimeTypeHasHandler(kSessionType)) return false;
  return static_cast<bool>(platform::OpenWithDesktop(session));
}

bool IsWindowsProgram(const std::string& path) {
  return path.size() > 4 && pellmor::EqualsIgnoreCaseAscii(std::string_view(path).substr(path.size() - 4), ".exe");
}

// Wine's drive Z: is the root of the Unix file system.
std::string WinePath(const std::string& path) {
  std::string out = "Z:" + path;
  for (char& c : out)
    if (c == '/') c = '\\';
  return out;
}

}  // namespace

std::string SessionsDir() {
  std::string dir = platform::JoinPath(platform::SnapshotDir(), "sessions-" + platform::InstanceKey());
  (void)platform::MakeDirs(dir, 0755);
  return dir;
}

std::string WineSIDFromUserReg(std::string_view text) {
  constexpr std::string_view kPrefix = "S-1-5-21-";
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  for (size_t at = text.find(kPrefix); at != std::string_view::npos; at = text.find(kPrefix, at + 1)) {
    size_t end = at + kPrefix.size();
    int groups = 0;
    // Four groups of digits joined by "-"; anything else is not a user SID.
    while (groups < 4 && end < text.size() && digit(text[end])) {
      while (end < text.size() && digit(text[end])) ++end;
      if (++groups < 4) {
        if (end >= text.size() || text[end] != '-') break;
        ++end;
      }
    }
    if (groups == 4) return std::string(text.substr(at, end - at));
  }
  return kDefaultWineSID;
}

std::string SessionUserSID(const std::string& xshellPath) {
  bool wine = IsWindowsProgram(xshellPath) ||
              (platform::MimeTypeOfName("session.xsh") == kSessionType && platform::MimeTypeHasHandler(kSessionType));
  return wine ? WinePrefixSID() : platform::CurrentUserSID();
}

std::string WinePrefixSID() {
  // The registry files of a prefix are some megabytes at most.
  auto reg = platform::ReadRegularFile(platform::JoinPath(platform::WinePrefix(), "user.reg"), 64u << 20);
  return WineSIDFromUserReg(reg ? *reg : "");
}

std::vector<std::string> FindXshellCandidates() {
  std::vector<std::string> found;
  std::string prefix = platform::WinePrefix();
  if (prefix.empty()) return found;
  const std::string x86 = "Program Files (x86)/NetSarang/", x64 = "Program Files/NetSarang/";
  const std::pair<const char*, std::string> paths[] = {
      {"drive_c", x86 + "Xshell 6"},      {"drive_c", x64 + "Xshell 6"},       {"drive_c", x86 + "Xshell 7"},
      {"drive_c", x64 + "Xshell 7"},      {"dosdevices/d:", x86 + "Xshell 6"}, {"dosdevices/e:", x86 + "Xshell 6"},
      {"dosdevices/f:", x86 + "Xshell 6"}};
  for (const auto& [drive, dir] : paths) {
    std::string exe = platform::JoinPath(platform::JoinPath(platform::JoinPath(prefix, drive), dir), "Xshell.exe");
    if (platform::FileExists(exe)) found.push_back(exe);
  }
  return found;
}

pellmor::Expected<int> LaunchXshell(const std::string& xshellPath, const std::string& sessionPath) {
  if (!platform::FileExists(sessionPath)) return Fail("会话文件不存在: " + sessionPath);
  std::string session = Absolute(sessionPath);
  std::string workDir = platform::DirName(session);
  if (OpenThroughAssociation(session)) return 0;
  if (xshellPath.empty()) return Fail("未配置 Xshell 路径（Xshell 经 Wine 运行，可在「设置」中填写）");
  if (!platform::FileExists(xshellPath)) return Fail("找不到 Xshell: " + xshellPath);
  std::string program = Absolute(xshellPath);
  // The session path is absolute, so the program never reads it as an option.
  if (IsWindowsProgram(program)) return platform::Start("wine", {program, WinePath(session)}, {workDir, {}, {}});
  return platform::Start(program, {session}, {workDir, {}, {}});
}

}  // namespace remote

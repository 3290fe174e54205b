#include "remote/terminal.h"

#include <cstdlib>

#include "common/text.h"
#include "platform/files.h"
#include "platform/process.h"

namespace remote {

using pellmor::Fail;

namespace {

// Serial lines are opened at the session files' speed.
constexpr char kBaudRate[] = "9600";

bool HasControl(const std::string& s) {
  for (unsigned char c : s)
    if (c < 0x20 || c == 0x7f) return true;
  return false;
}

// "COM3" is the third serial port (/dev/ttyS2); a bare name lives in /dev.
std::string SerialDevice(std::string host) {
  if (host.empty()) host = "COM1";
  std::string lower = pellmor::ToLowerAscii(host);
  if (lower.size() > 3 && lower.compare(0, 3, "com") == 0 &&
      lower.find_first_not_of("0123456789", 3) == std::string::npos) {
    int n = std::atoi(lower.c_str() + 3);
    if (n >= 1 && n <= 256) return "/dev/ttyS" + std::to_string(n - 1);
  }
  return host[0] == '/' ? host : "/dev/" + host;
}

// sftp reads "host:path"; an IPv6 address goes in brackets.
std::string SftpHost(const std::string& host) {
  return host.find(':') != std::string::npos && host.front() != '[' ? "[" + host + "]" : host;
}

std::string BaseName(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

ClientTools FindClientTools() {
  ClientTools tools;
  if (platform::OnPath("picocom"))
    tools.serial = "picocom";
  else if (platform::OnPath("screen"))
    tools.serial = "screen";
  const char* shell = std::getenv("SHELL");
  tools.shell = shell && *shell ? shell : "/bin/sh";
  return tools;
}

pellmor::Expected<std::vector<std::string>> ClientCommand(const TerminalHost& h, const ClientTools& tools) {
  if (h.type == "rdp") return Fail("远程桌面主机不能在终端中打开");
  if (h.type == "local") return std::vector<std::string>{tools.shell};
  if (HasControl(h.host) || HasControl(h.user)) return Fail("主机或用户名含有控制字符，不能在终端中打开");
  if (h.host.empty() && h.type != "serial") return Fail("主机为空，不能在终端中打开");
  if (!h.host.empty() && h.host[0] == '-') return Fail("主机名以「-」开头，不能在终端中打开");
  if (!h.user.empty() && h.user[0] == '-') return Fail("用户名以「-」开头，不能在终端中打开");
  std::string port = std::to_string(h.port);
  std::vector<std::string> cmd;
  if (h.type == "serial") {
    if (h.host.find("..") != std::string::npos) return Fail("串口名称无效: " + h.host);
    std::string device = SerialDevice(h.host);
    if (tools.serial == "picocom") return std::vector<std::string>{"picocom", "-b", kBaudRate, device};
    if (tools.serial == "screen") return std::vector<std::string>{"screen", device, kBaudRate};
    return Fail("未找到串口程序：请安装 picocom 或 screen");
  }
  if (h.type == "telnet") {
    cmd = {"telnet", h.host};
    if (h.port > 0) cmd.push_back(port);
    return cmd;
  }
  if (h.type == "rlogin") {
    cmd = {"rlogin"};
    if (!h.user.empty()) cmd.insert(cmd.end(), {"-l", h.user});
    cmd.push_back(h.host);
    return cmd;
  }
  if (h.type == "sftp") {
    cmd = {"sftp"};
    if (h.port > 0) cmd.insert(cmd.end(), {"-P", port});
    if (h.user.empty()) {
      cmd.push_back(SftpHost(h.host));
    } else if (h.user.find('@') == std::string::npos) {
      cmd.push_back(h.user + "@" + SftpHost(h.host));
    } else {
      // An option line: white space or quotes would start another word of it.
      if (h.user.find_first_of(" \t\"'=\\") != std::string::npos) return Fail("用户名含有空白或引号，SFTP 不能使用");
      cmd.insert(cmd.end(), {"-o", "User=" + h.user, SftpHost(h.host)});
    }
    return cmd;
  }
  cmd = {"ssh"};
  if (h.port > 0) cmd.insert(cmd.end(), {"-p", port});
  if (!h.user.empty()) cmd.insert(cmd.end(), {"-l", h.user});
  cmd.push_back(h.host);
  return cmd;
}

std::vector<std::string> TerminalArgs(const std::string& terminal, const std::vector<std::string>& command) {
  std::string name = BaseName(terminal);
  std::vector<std::string> args;
  if (name == "gnome-terminal" || name == "foot")
    args = {"--"};
  else if (name == "wezterm")
    args = {"start", "--"};
  else if (name == "xfce4-terminal" || name == "mate-terminal" || name == "terminator")
    args = {"-x"};
  else if (name != "kitty")
    // konsole, alacritty, xterm, x-terminal-emulator and most others: -e with the rest.
    args = {"-e"};
  args.insert(args.end(), command.begin(), command.end());
  return args;
}

std::vector<std::string> DetectTerminals() {
  std::vector<std::string> names;
  if (const char* t = std::getenv("TERMINAL"); t && *t) names.emplace_back(pellmor::Trim(t));
  for (const char* n : {"x-terminal-emulator", "gnome-terminal", "konsole", "xfce4-terminal", "kitty", "alacritty",
                        "wezterm", "foot", "xterm"})
    names.emplace_back(n);
  std::vector<std::string> found;
  for (const auto& n : names) {
    if (n.empty() || !platform::OnPath(n)) continue;
    bool seen = false;
    for (const auto& f : found) seen = seen || f == n;
    if (!seen) found.push_back(n);
  }
  return found;
}

pellmor::Expected<std::string> FindTerminal(const std::string& chosen) {
  std::string program = pellmor::Trim(chosen);
  if (!program.empty()) {
    if (!platform::OnPath(program)) return Fail("找不到终端程序: " + program);
    return program;
  }
  auto found = DetectTerminals();
  if (found.empty()) return Fail("未找到终端程序，请在设置中选择终端");
  return found.front();
}

}  // namespace remote

/*
 * Turns a host record into the argument vector of a system client and wraps it in the arguments a
 * terminal emulator needs to run it. FindClientTools supplies the serial program and shell,
 * ClientCommand checks the record and builds the vector, and TerminalArgs puts the terminal's own
 * run option in front. FindTerminal settles which terminal that is. Nothing is started here: the
 * functions answer words or an error. Words stay separate throughout, and a terminal not known to
 * keep them so is given plain words only.
 */
#include "remote/terminal.h"

#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "common/text.h"
#include "platform/files.h"
#include "platform/process.h"
#include "remote/host_names.h"

namespace remote {

using pellmor::Fail;

namespace {

// Serial lines are opened at the session files' speed.
constexpr char kBaudRate[] = "9600";

// Read as unsigned, so the bytes of UTF-8 text above 0x7f do not turn negative and count as
// control characters.
bool HasControl(const std::string& s) {
  for (unsigned char c : s)
    if (c < 0x20 || c == 0x7f) return true;
  return false;
}

// A word that survives being joined with the others, split at blanks and read by a shell.
bool IsPlainWord(const std::string& word) {
  // An empty word would vanish when the words are joined and split again, shifting those after it.
  if (word.empty()) return false;
  for (unsigned char c : word)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
          std::string_view("._/:@%+=,-").find(static_cast<char>(c)) != std::string_view::npos))
      return false;
  return true;
}

// Checks the text before mapping it to a device, so an error can name what the user typed. An
// empty host passes these tests and becomes the first serial port through SerialDevicePath.
pellmor::Expected<std::string> SerialLine(const std::string& host) {
  if (HasControl(host)) return Fail("主机或用户名含有控制字符，不能在终端中打开");
  if (!host.empty() && host[0] == '-') return Fail("主机名以「-」开头，不能在终端中打开");
  // Slashes are allowed for names in subfolders of /dev, so ".." has to be refused separately to
  // keep a bare name from climbing out.
  if (host.find("..") != std::string::npos) return Fail("串口名称无效: " + host);
  for (unsigned char c : host)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
          std::string_view("._/-").find(static_cast<char>(c)) != std::string_view::npos))
      return Fail("串口名称无效: " + host);
  std::string device = SerialDevicePath(host);
  // screen runs anything else as a command; picocom needs a terminal line anyway.
  if (!platform::IsCharacterDevice(device)) return Fail("串口设备不存在或不是字符设备: " + device);
  return device;
}

// sftp reads "host:path"; an IPv6 address goes in brackets.
std::string SftpHost(const std::string& host) { return host.find(':') != std::string::npos ? "[" + host + "]" : host; }

std::string BaseName(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// How a terminal is told to run a program with its arguments.
std::vector<std::string> RunMarker(const std::string& name, bool& keepsVector) {
  // Tells TerminalArgs whether the terminal hands words on as they are; it turns false only for
  // names matched by none of the lists below.
  keepsVector = true;
  if (name == "gnome-terminal" || name == "foot") return {"--"};
  if (name == "wezterm") return {"start", "--"};
  if (name == "xfce4-terminal" || name == "mate-terminal" || name == "terminator") return {"-x"};
  if (name == "kitty") return {};
  // The rest of the line after -e is the program and its arguments, one word each.
  for (const char* n : {"konsole", "alacritty", "xterm", "uxterm", "urxvt", "rxvt", "urxvtc", "st"})
    if (name == n) return {"-e"};
  keepsVector = false;
  return {"-e"};
}

// The file name of the program a terminal name runs, links followed.
std::string ProgramName(const std::string& terminal) {
  // Following links lets a generic name get the right form: x-terminal-emulator linked to
  // /usr/bin/konsole gives "konsole". If the path cannot be resolved, the last part of the given
  // name is used.
  std::string found = platform::FindOnPath(terminal);
  std::error_code ec;
  auto real = std::filesystem::canonical(found.empty() ? terminal : found, ec);
  return BaseName(ec ? terminal : real.string());
}

}  // namespace

ClientTools FindClientTools() {
  ClientTools tools;
  // picocom wins when both are installed; with neither, serial stays empty and ClientCommand
  // reports it for serial records.
  if (platform::OnPath("picocom"))
    tools.serial = "picocom";
  else if (platform::OnPath("screen"))
    tools.serial = "screen";
  const char* shell = std::getenv("SHELL");
  tools.shell = shell && *shell ? shell : "/bin/sh";
  return tools;
}

std::string SerialDevicePath(std::string host) {
  if (host.empty()) host = "COM1";
  std::string lower = pellmor::ToLowerAscii(host);
  // Only "com" followed by digits alone is a port number: "COM3" gives 3 and then /dev/ttyS2,
  // since Linux counts from 0. "COM0", "COM300" and "com" fall through to the plain rule and keep
  // their spelling, as in /dev/COM300.
  if (lower.size() > 3 && lower.compare(0, 3, "com") == 0 &&
      lower.find_first_not_of("0123456789", 3) == std::string::npos) {
    int n = std::atoi(lower.c_str() + 3);
    if (n >= 1 && n <= 256) return "/dev/ttyS" + std::to_string(n - 1);
  }
  return host[0] == '/' ? host : "/dev/" + host;
}

// The cases run from special to general: types without a network host return first, then the alias
// form, and the shared host, user and port checks come before the remaining clients. A type
// matched by no branch ends as ssh.
pellmor::Expected<std::vector<std::string>> ClientCommand(const TerminalHost& h, const ClientTools& tools,
                                                          const std::string& alias) {
  if (h.type == "rdp") return Fail("远程桌面主机不能在终端中打开");
  if (h.type == "local") return std::vector<std::string>{tools.shell};
  if (h.type == "serial") {
    auto device = SerialLine(h.host);
    if (!device) return tl::unexpected(device.error());
    if (tools.serial == "picocom") return std::vector<std::string>{"picocom", "-b", kBaudRate, "--", *device};
    // screen reads no "--"; the device path starts with "/".
    if (tools.serial == "screen") return std::vector<std::string>{"screen", *device, kBaudRate};
    return Fail("未找到串口程序：请安装 picocom 或 screen");
  }
  // An alias given for telnet or rlogin is ignored, as those clients do not read the ssh
  // configuration.
  if (!alias.empty() && (h.type == "ssh" || h.type == "sftp")) {
    auto name = CheckHostName(alias);
    if (!name) return tl::unexpected(name.error());
    return std::vector<std::string>{h.type, "--", h.type == "sftp" ? SftpHost(*name) : *name};
  }
  auto host = CheckHostName(h.host);
  if (!host) return tl::unexpected(host.error());
  if (auto user = CheckUserName(h.user); !user) return tl::unexpected(user.error());
  // Port 0 is valid and means unset: the option is left out and the client picks its own default.
  if (h.port < 0 || h.port > 65535) return Fail("端口无效: " + std::to_string(h.port));
  std::string port = std::to_string(h.port);
  std::vector<std::string> cmd;
  if (h.type == "telnet") {
    // telnet takes the port as a second operand, so it follows the host: telnet -- h1 2323.
    cmd = {"telnet", "--", *host};
    if (h.port > 0) cmd.push_back(port);
    return cmd;
  }
  if (h.type == "rlogin") {
    cmd = {"rlogin"};
    if (!h.user.empty()) cmd.insert(cmd.end(), {"-l", h.user});
    cmd.insert(cmd.end(), {"--", *host});
    return cmd;
  }
  if (h.type == "sftp") {
    // The user as an option of its own: in "user@host" a ':' of the user would start the path.
    cmd = {"sftp"};
    // sftp spells the port option with a capital P; its lower-case -p preserves file times, unlike
    // ssh's -p.
    if (h.port > 0) cmd.insert(cmd.end(), {"-P", port});
    if (!h.user.empty()) cmd.insert(cmd.end(), {"-o", "User=" + h.user});
    cmd.insert(cmd.end(), {"--", SftpHost(*host)});
    return cmd;
  }
  // Port 2222, user ann and host h1 give: ssh -p 2222 -l ann -- h1.
  cmd = {"ssh"};
  if (h.port > 0) cmd.insert(cmd.end(), {"-p", port});
  if (!h.user.empty()) cmd.insert(cmd.end(), {"-l", h.user});
  cmd.insert(cmd.end(), {"--", *host});
  return cmd;
}

// The answer leaves out the terminal program itself. For wezterm and the command ssh -- h1 it is:
// start -- ssh -- h1.
pellmor::Expected<std::vector<std::string>> TerminalArgs(const std::string& terminal,
                                                         const std::vector<std::string>& command) {
  std::string name = ProgramName(terminal);
  bool keepsVector = true;
  std::vector<std::string> args = RunMarker(name, keepsVector);
  for (const auto& word : command)
    if (!keepsVector && !IsPlainWord(word))
      return Fail("终端「" + name + "」会重新拆分命令行，不能安全地传递「" + word + "」，请在设置中选择其他终端");
  args.insert(args.end(), command.begin(), command.end());
  return args;
}

// The order of the candidates is the order of preference, because FindTerminal takes the first
// one.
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
    // Compared by name, so $TERMINAL set to "kitty" is listed once, at the front, while a link and
    // the program behind it both stay.
    for (const auto& f : found) seen = seen || f == n;
    if (!seen) found.push_back(n);
  }
  return found;
}

pellmor::Expected<std::string> FindTerminal(const std::string& chosen) {
  std::string program = pellmor::Trim(chosen);
  if (!program.empty()) {
    // A chosen terminal that is missing is an error; falling back to another would hide that the
    // setting no longer works.
    if (!platform::OnPath(program)) return Fail("找不到终端程序: " + program);
    return program;
  }
  auto found = DetectTerminals();
  if (found.empty()) return Fail("未找到终端程序，请在设置中选择终端");
  return found.front();
}

}  // namespace remote

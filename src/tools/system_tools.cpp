#include "tools/system_tools.h"

#include <chrono>
#include <nlohmann/json.hpp>

#include "common/text.h"
#include "platform/files.h"
#include "platform/launch_env.h"
#include "platform/opener.h"
#include "platform/os_text.h"
#include "platform/process.h"
#include "platform/text_decode.h"

namespace tools {

using nlohmann::json;
using pellmor::Fail;

void to_json(json& j, const SystemTool& t) {
  j = json{{"id", t.ID}, {"title", t.Title}, {"group", t.Group}, {"capture", t.Capture}};
}

void to_json(json& j, const ToolRunResult& r) {
  j = json{{"mode", r.Mode}, {"message", r.Message}, {"title", r.Title}, {"output", r.Output}};
}

namespace {

// Answers reliably to ping and trace route from the users' networks.
constexpr const char* kTestHost = "www.baidu.com";

// Every captured tool of the table ends by itself; the limit only keeps a stuck one from holding
// the call thread for ever.
constexpr std::chrono::minutes kCaptureLimit{5};

ToolCandidate Run(std::string program, std::vector<std::string> args = {}) {
  return ToolCandidate{{ToolStep{std::move(program), std::move(args)}}, {}};
}

// Each desktop's settings program opened on one of its pages.
std::vector<ToolCandidate> Settings(const std::string& gnomePanel, const std::string& kdeModule) {
  std::vector<ToolCandidate> c;
  c.push_back(gnomePanel.empty() ? Run("gnome-control-center") : Run("gnome-control-center", {gnomePanel}));
  c.push_back(kdeModule.empty() ? Run("systemsettings") : Run("systemsettings", {kdeModule}));
  c.push_back(Run("xfce4-settings-manager"));
  c.push_back(Run("mate-control-center"));
  c.push_back(Run("cinnamon-settings"));
  return c;
}

std::vector<ToolCandidate> TextEditors(const std::vector<std::string>& args) {
  std::vector<ToolCandidate> c;
  for (const char* editor :
       {"gnome-text-editor", "gedit", "kate", "kwrite", "mousepad", "xed", "pluma", "featherpad", "leafpad", "xedit"})
    c.push_back(Run(editor, args));
  return c;
}

std::vector<ToolCandidate> Terminals() {
  std::vector<ToolCandidate> c;
  for (const char* term :
       {"x-terminal-emulator", "gnome-terminal", "konsole", "xfce4-terminal", "mate-terminal", "lxterminal", "xterm"})
    c.push_back(Run(term));
  return c;
}

std::vector<ToolDef> BuildTable() {
  const std::string host = kTestHost;
  std::vector<ToolCandidate> powershell;
  for (auto term : Terminals()) {
    term.steps[0].args = {"-e", "pwsh"};
    term.needs = {"pwsh"};
    powershell.push_back(std::move(term));
  }
  return {
      {"ncpa", "网卡属性", "网络", false, {Run("nm-connection-editor"), Run("gnome-control-center", {"network"})}},
      {"firewall", "防火墙", "网络", false, {Run("firewall-config"), Run("gufw")}},
      {"network",
       "网络和共享中心",
       "网络",
       false,
       {Run("gnome-control-center", {"network"}), Run("systemsettings", {"kcm_networkmanagement"}),
        Run("nm-connection-editor")}},
      {"ipconfig", "查看 IP 配置", "网络", true, {Run("ip", {"addr"}), Run("ifconfig", {"-a"})}},
      {"flushdns",
       "刷新 DNS 缓存",
       "网络",
       true,
       {Run("resolvectl", {"flush-caches"}), Run("systemd-resolve", {"--flush-caches"})}},
      {"netstat", "端口占用", "网络", true, {Run("ss", {"-tunap"}), Run("netstat", {"-tunap"})}},
      {"route",
       "路由表",
       "网络",
       true,
       {ToolCandidate{{{"ip", {"route"}}, {"ip", {"-6", "route"}}}, {}}, Run("netstat", {"-rn"})}},
      {"arp", "ARP 表", "网络", true, {Run("ip", {"neigh"}), Run("arp", {"-a"})}},
      {"hosts", "编辑 Hosts", "网络", false, TextEditors({"/etc/hosts"})},
      {"ping", "Ping 测试", "网络", true, {Run("ping", {"-c", "4", host})}},
      {"tracert",
       "路由追踪",
       "网络",
       true,
       {Run("tracepath", {"-n", "-m", "15", host}), Run("traceroute", {"-n", "-m", "15", host})}},
      {"control", "控制面板", "系统", false, Settings("", "")},
      {"services", "服务", "系统", false, {}},
      {"taskmgr",
       "任务管理器",
       "系统",
       false,
       {Run("gnome-system-monitor"), Run("plasma-systemmonitor"), Run("ksysguard"), Run("xfce4-taskmanager"),
        Run("mate-system-monitor"), Run("lxtask")}},
      {"eventvwr", "事件查看器", "系统", false, {Run("gnome-logs"), Run("ksystemlog")}},
      {"devmgmt", "设备管理器", "系统", false, {}},
      {"compmgmt", "计算机管理", "系统", false, {}},
      {"diskmgmt", "磁盘管理", "系统", false, {Run("gnome-disks"), Run("partitionmanager")}},
      {"msinfo32", "系统信息", "系统", false, {Run("hardinfo"), Run("kinfocenter")}},
      {"sysdm", "系统属性", "系统", false, Settings("info-overview", "kcm_about-distro")},
      {"appwiz", "程序和功能", "系统", false, {Run("gnome-software"), Run("plasma-discover")}},
      {"optionalfeatures", "Windows 功能", "系统", false, {}},
      {"timedate", "日期和时间", "系统", false, Settings("datetime", "kcm_clock")},
      {"powercfg",
       "电源选项",
       "系统",
       false,
       {Run("gnome-control-center", {"power"}), Run("xfce4-power-manager-settings"), Run("mate-power-preferences")}},
      {"regedit", "注册表", "系统", false, {Run("dconf-editor")}},
      {"cleanmgr", "磁盘清理", "系统", false, {Run("bleachbit")}},
      {"winver", "Windows 版本", "系统", false, {}},
      {"printers", "打印机", "系统", false, {Run("system-config-printer"), Run("gnome-control-center", {"printers"})}},
      {"useraccounts",
       "用户账户",
       "系统",
       false,
       {Run("gnome-control-center", {"user-accounts"}), Run("systemsettings", {"kcm_users"})}},
      {"cmd", "命令提示符", "终端", false, Terminals()},
      {"powershell", "PowerShell", "终端", false, powershell},
      {"wt", "Windows Terminal", "终端", false, {}},
      {"mstsc", "远程桌面", "远程", false, {Run("remmina"), Run("krdc")}},
      {"explorer",
       "资源管理器",
       "其它",
       false,
       {Run("xdg-open", {platform::HomeDir()}), Run("gio", {"open", platform::HomeDir()})}},
      {"calc",
       "计算器",
       "其它",
       false,
       {Run("gnome-calculator"), Run("kcalc"), Run("galculator"), Run("mate-calc"), Run("qalculate-gtk"),
        Run("xcalc")}},
      {"notepad", "记事本", "其它", false, TextEditors({})},
      {"snipping",
       "截图工具",
       "其它",
       false,
       {Run("gnome-screenshot", {"--interactive"}), Run("spectacle"), Run("flameshot", {"gui"}),
        Run("xfce4-screenshooter")}},
      {"dxdiag", "DirectX 诊断", "其它", false, {}},
  };
}

const ToolDef* FindTool(const std::string& id) {
  for (const auto& t : SystemToolTable())
    if (t.id == id) return &t;
  return nullptr;
}

// Captures every step; outputs are joined by a blank line and the first failure is the error.
platform::Captured CaptureSteps(const ToolCandidate& c) {
  platform::Captured all{"", {}};
  for (size_t i = 0; i < c.steps.size(); ++i) {
    auto one = platform::RunCaptured(c.steps[i].program, c.steps[i].args, platform::HomeDir(), kCaptureLimit,
                                     platform::cleanLaunchEnv());
    if (i > 0) all.output += "\n\n";
    all.output += DecodeToolOutput(one.output);
    if (!one.status && all.status) all.status = one.status;
  }
  return all;
}

pellmor::Expected<ToolRunResult> Capture(const ToolDef& tool) {
  auto c = ResolveTool(tool);
  platform::Captured got{"", {}};
  if (c)
    got = CaptureSteps(*c);
  else
    got.status =
        Fail(platform::MissingProgramText(tool.candidates.empty() ? tool.id : tool.candidates[0].steps[0].program));
  std::string output = got.output;
  if (!got.status) {
    std::string text = pellmor::Trim(output);
    if (text.empty()) return Fail(tool.title + ": " + got.status.error().message);
    output = text + "\n\n[" + got.status.error().message + "]";
  }
  return ToolRunResult{"output", tool.title, tool.title, output};
}

pellmor::Expected<ToolRunResult> Open(const ToolDef& tool) {
  auto c = ResolveTool(tool);
  if (!c) {
    if (tool.id == "wt") return ToolRunResult{"launched", "未安装 Windows Terminal，已跳过", tool.title, ""};
    return Fail("启动失败: " +
                platform::MissingProgramText(tool.candidates.empty() ? tool.id : tool.candidates[0].steps[0].program));
  }
  const auto& step = c->steps[0];
  // A program that fails at once (no display, no handler for the folder) is no "已打开".
  if (auto started = platform::StartConfirmed(step.program, step.args, platform::HomeDir(), platform::cleanLaunchEnv());
      !started)
    return Fail("启动失败: " + started.error().message);
  return ToolRunResult{"launched", "已打开: " + tool.title, tool.title, ""};
}

}  // namespace

const std::vector<ToolDef>& SystemToolTable() {
  static const std::vector<ToolDef> table = BuildTable();
  return table;
}

std::optional<ToolCandidate> ResolveTool(const ToolDef& tool) {
  for (const auto& c : tool.candidates) {
    bool present = !c.steps.empty();
    for (const auto& s : c.steps) present = present && platform::OnPath(s.program);
    for (const auto& n : c.needs) present = present && platform::OnPath(n);
    if (present) return c;
  }
  return std::nullopt;
}

std::string DecodeToolOutput(std::string_view bytes) {
  std::string text(bytes);
  if (!text.empty() && !platform::IsValidUTF8(text))
    if (auto gbk = platform::DecodeGBK(text)) text = *gbk;
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

std::vector<SystemTool> ListSystemTools() {
  std::vector<SystemTool> out;
  for (const auto& t : SystemToolTable())
    if (ResolveTool(t)) out.push_back({t.id, t.title, t.group, t.capture});
  return out;
}

pellmor::Expected<ToolRunResult> RunToolDef(const ToolDef& tool) { return tool.capture ? Capture(tool) : Open(tool); }

pellmor::Expected<ToolRunResult> RunSystemTool(const std::string& id) {
  std::string key = pellmor::ToLowerAscii(pellmor::Trim(id));
  const ToolDef* tool = FindTool(key);
  if (!tool) return Fail("未知工具: " + key);
  return RunToolDef(*tool);
}

pellmor::Expected<std::string> LaunchSystemTool(const std::string& id) {
  auto r = RunSystemTool(id);
  if (!r) return tl::unexpected(r.error());
  return r->Mode == "output" ? r->Output : r->Message;
}

}  // namespace tools

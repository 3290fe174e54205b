// System tools: the table, which tools a system offers, and how captured output is decoded and
// reported, with small shell scripts standing in for the system's programs on a test PATH.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/process.h"
#include "tools/system_tools.h"
#include "unit/store/store_fixture.h"

namespace tools {
namespace {

namespace fs = std::filesystem;
using store::testing::ReadFile;
using store::testing::ScratchDir;

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
 public:
  // The old value is copied into a string before setenv runs, because the pointer from getenv may
  // be invalid once the variable changes. Only the pointer to the name is kept, so the name must
  // outlive this object; string literals do.
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  const char* name_;
  // Empty means the variable was unset, which the destructor restores with unsetenv; a variable
  // set to an empty string comes back as an empty string.
  std::optional<std::string> old_;
};

void WriteScript(const fs::path& path, const std::string& body) {
  // The temporary stream closes at the end of this statement, so the script is fully written
  // before it is made executable or run. An existing file is truncated, which lets a test replace
  // a fake midway. The interpreter has an absolute path, so it starts even when PATH is replaced.
  std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
  fs::permissions(path, fs::perms::owner_all);
}

TEST(SystemTools, DecodesConsoleOutput) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {"中文 ok\r\nline\r\n\r\n", "中文 ok\nline"},
      {"\xD6\xD0\xCE\xC4\r\n", "中文"},      // GBK
      {"\xFF\xFE bad\n\n", "\xFF\xFE bad"},  // neither: kept as it is
      {"a\rb\n", "a\rb"},                    // a lone CR stays
  };
  // In the second case each CRLF becomes LF and both closing line breaks are dropped, while the
  // break between the two lines stays.
  for (const auto& c : cases) EXPECT_EQ(DecodeToolOutput(c.in), c.out) << c.in;
}

TEST(SystemTools, TableKeepsThePageOrderAndCaptureFlags) {
  std::string ids, captured;
  for (const auto& t : SystemToolTable()) {
    ids += t.id + " ";
    if (t.capture) captured += t.id + " ";
  }
  // Comparing one joined string catches a missing, extra or reordered row at once.
  EXPECT_EQ(ids,
            "ncpa firewall network ipconfig flushdns netstat route arp hosts ping tracert control services taskmgr "
            "eventvwr devmgmt compmgmt diskmgmt msinfo32 sysdm appwiz optionalfeatures timedate powercfg regedit "
            "cleanmgr winver printers useraccounts cmd powershell wt mstsc explorer calc notepad snipping dxdiag ");
  EXPECT_EQ(captured, "ipconfig flushdns netstat route arp ping tracert ");
  // Every row keeps the title the page has always shown, whatever program stands in for it here.
  std::string titles;
  for (const auto& t : SystemToolTable()) titles += t.title + "|";
  EXPECT_EQ(titles,
            "网卡属性|防火墙|网络和共享中心|查看 IP 配置|刷新 DNS 缓存|端口占用|路由表|ARP 表|编辑 Hosts|Ping 测试|"
            "路由追踪|控制面板|服务|任务管理器|事件查看器|设备管理器|计算机管理|磁盘管理|系统信息|系统属性|程序和功能|"
            "Windows 功能|日期和时间|电源选项|注册表|磁盘清理|Windows 版本|打印机|用户账户|命令提示符|PowerShell|"
            "Windows Terminal|远程桌面|资源管理器|计算器|记事本|截图工具|DirectX 诊断|");
}

class FakeSystem : public ::testing::Test {
 protected:
  // Must stay the first member: the initialisers below build on it in declaration order.
  // Destruction runs in reverse, so PATH and HOME are restored before the scratch folder object
  // goes.
  ScratchDir scratch_;
  fs::path bin_ = scratch_ / "bin";
  fs::path home_ = scratch_ / "home";
  // Replaces PATH instead of extending it, so programs installed on the host can't change which
  // tools are found.
  ScopedEnv path_{"PATH", (scratch_ / "bin").string()};
  ScopedEnv homeEnv_{"HOME", (scratch_ / "home").string()};

  void SetUp() override {
    fs::create_directories(bin_);
    fs::create_directories(home_);
  }
  void Fake(const std::string& name, const std::string& body) { WriteScript(bin_ / name, body); }
};

TEST_F(FakeSystem, ListsOnlyToolsWhoseProgramIsPresent) {
  Fake("ip", "exit 0");
  Fake("xterm", "exit 0");
  std::string ids;
  // An asterisk marks a capturing tool. The fake ip alone enables ipconfig, route and arp, and
  // xterm enables cmd.
  for (const auto& t : ListSystemTools()) ids += t.ID + (t.Capture ? "* " : " ");
  // PowerShell needs pwsh as well as a terminal; Windows Terminal never exists here.
  EXPECT_EQ(ids, "ipconfig* route* arp* cmd ");
}

TEST_F(FakeSystem, CapturesToolOutputInItsWorkingFolder) {
  // Prints the arguments, a bar and the working folder, so one string proves both how ip was
  // called and where it ran.
  Fake("ip", "printf '%s|' \"$*\"; pwd");
  // The id is matched after trimming and without regard to case.
  auto r = RunSystemTool("  IPConfig ");
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->Mode, "output");
  EXPECT_EQ(r->Title, "查看 IP 配置");
  EXPECT_EQ(r->Message, "查看 IP 配置");
  EXPECT_EQ(r->Output, "addr|" + home_.string());

  // Two steps: IPv4 and IPv6 routes with a blank line between.
  Fake("ip", "echo \"$*\"");
  r = RunSystemTool("route");
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->Output, "route\n\n-6 route");
  auto text = LaunchSystemTool("route");
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, "route\n\n-6 route");
}

TEST_F(FakeSystem, FailedCaptureKeepsTheTextAndAppendsTheError) {
  // GBK text on standard output and a line on standard error, in the order written.
  Fake("gbk", "printf '\\326\\320\\316\\304\\r\\n'; echo warn >&2; exit 3");
  Fake("silent", "exit 2");
  // One candidate: a single step running gbk without arguments, then an empty list of further
  // required programs.
  ToolDef tool{"t", "标题", "网络", true, {{{{"gbk", {}}}, {}}}};
  auto r = RunToolDef(tool);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->Output, "中文\nwarn\n\n[以退出码 3 结束]");

  // With no output to keep, a non-zero exit becomes an error prefixed with the tool's title.
  tool.candidates = {{{{"silent", {}}}, {}}};
  r = RunToolDef(tool);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "标题: 以退出码 2 结束");

  tool.candidates = {{{{"absent", {}}}, {}}};
  r = RunToolDef(tool);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "标题: 未找到程序 absent");
}

TEST_F(FakeSystem, ResolvesTheFirstCandidateWithAllItsPrograms) {
  Fake("second", "exit 0");
  Fake("term", "exit 0");
  // The candidate first has no program, and term exists but also requires pwsh, so second wins.
  // Once pwsh is added, the earlier term candidate is chosen, which shows that presence is looked
  // up again on each call.
  ToolDef tool{
      "t", "T", "G", false, {{{{"first", {}}}, {}}, {{{"term", {"-e", "pwsh"}}}, {"pwsh"}}, {{{"second", {"x"}}}, {}}}};
  auto c = ResolveTool(tool);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->steps[0].program, "second");
  Fake("pwsh", "exit 0");
  c = ResolveTool(tool);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->steps[0].program, "term");
}

TEST_F(FakeSystem, OpensProgramsDetachedFromTheHomeFolder) {
  // Opened and captured tools alike get the cleaned environment of launcher items.
  ScopedEnv node("NODE_OPTIONS", "--inspect");
  ScopedEnv startup("DESKTOP_STARTUP_ID", "ours");
  fs::path mark = scratch_ / "started";
  // The script writes to a temporary name and then renames it, so the polling loop below can't
  // read a half-written file.
  Fake("xterm", "{ pwd; echo \"[$NODE_OPTIONS$DESKTOP_STARTUP_ID]\"; } > '" + mark.string() + ".tmp'; mv '" +
                    mark.string() + ".tmp' '" + mark.string() + "'");
  auto r = RunSystemTool("cmd");
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->Mode, "launched");
  EXPECT_EQ(r->Message, "已打开: 命令提示符");
  EXPECT_EQ(r->Output, "");
  // The launch doesn't wait for the program, so poll for its file for up to 200 times 25 ms, about
  // 5 seconds.
  for (int i = 0; i < 200 && ReadFile(mark).empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  // Empty brackets show that neither variable reached the program. The final newline remains
  // because the file is read directly, not through the output decoding.
  EXPECT_EQ(ReadFile(mark), home_.string() + "\n[]\n");

  Fake("ip", "echo \"[$NODE_OPTIONS$DESKTOP_STARTUP_ID]\"");
  r = RunSystemTool("ipconfig");
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->Output, "[]");
}

TEST_F(FakeSystem, MissingProgramsAndUnknownIds) {
  // A missing Windows Terminal counts as success with a skip message, whereas the missing
  // calculator below is an error naming the package to install.
  auto wt = RunSystemTool("WT");
  ASSERT_TRUE(wt) << wt.error().message;
  EXPECT_EQ(wt->Mode, "launched");
  EXPECT_EQ(wt->Message, "未安装 Windows Terminal，已跳过");
  EXPECT_EQ(wt->Title, "Windows Terminal");
  auto text = LaunchSystemTool("wt");
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, "未安装 Windows Terminal，已跳过");

  auto calc = RunSystemTool("calc");
  ASSERT_FALSE(calc);
  EXPECT_EQ(calc.error().message, "启动失败: 未找到程序 gnome-calculator（请安装软件包 gnome-calculator）");

  auto unknown = LaunchSystemTool(" NoSuch ");
  ASSERT_FALSE(unknown);
  // The error shows the id as it was looked up, trimmed and in lower case.
  EXPECT_EQ(unknown.error().message, "未知工具: nosuch");
}

// Uses no fixture, so the host's own PATH applies. It checks just the loopback name and address,
// since other interfaces differ between machines.
TEST(SystemTools, RealIpAddrCapture) {
  if (!platform::OnPath("ip")) GTEST_SKIP() << "no ip program on PATH";
  auto r = RunSystemTool("ipconfig");
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->Mode, "output");
  EXPECT_NE(r->Output.find("lo"), std::string::npos) << r->Output;
  EXPECT_NE(r->Output.find("127.0.0.1"), std::string::npos) << r->Output;
}

}  // namespace
}  // namespace tools

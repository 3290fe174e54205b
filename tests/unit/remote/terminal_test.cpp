// The client commands of host records and each terminal's way of running an argument vector.
#include "remote/terminal.h"

#include <gtest/gtest.h>

namespace remote {
namespace {

using Args = std::vector<std::string>;

TEST(TerminalClientCommand, EveryRecordTypeGetsItsSystemClient) {
  const ClientTools picocom{"picocom", "/bin/zsh"}, screen{"screen", "/bin/bash"};
  struct Case {
    TerminalHost host;
    ClientTools tools;
    Args want;
  };
  const Case cases[] = {
      {{"ssh", "db1", 2222, "root"}, picocom, {"ssh", "-p", "2222", "-l", "root", "db1"}},
      {{"ssh", "db1", 0, ""}, picocom, {"ssh", "db1"}},
      {{"ssh", "我的 主机", 22, "用户 名"}, picocom, {"ssh", "-p", "22", "-l", "用户 名", "我的 主机"}},
      {{"sftp", "fs", 22, "deploy"}, picocom, {"sftp", "-P", "22", "deploy@fs"}},
      {{"sftp", "fs", 22, ""}, picocom, {"sftp", "-P", "22", "fs"}},
      {{"sftp", "fe80::1", 2022, "me"}, picocom, {"sftp", "-P", "2022", "me@[fe80::1]"}},
      {{"sftp", "fs", 22, "me@corp"}, picocom, {"sftp", "-P", "22", "-o", "User=me@corp", "fs"}},
      {{"telnet", "10.0.0.9", 23, "admin"}, picocom, {"telnet", "10.0.0.9", "23"}},
      {{"rlogin", "old", 513, "root"}, picocom, {"rlogin", "-l", "root", "old"}},
      {{"serial", "COM1", 0, ""}, picocom, {"picocom", "-b", "9600", "/dev/ttyS0"}},
      {{"serial", "com12", 0, ""}, screen, {"screen", "/dev/ttyS11", "9600"}},
      {{"serial", "ttyUSB0", 0, ""}, picocom, {"picocom", "-b", "9600", "/dev/ttyUSB0"}},
      {{"serial", "", 0, ""}, picocom, {"picocom", "-b", "9600", "/dev/ttyS0"}},
      {{"local", "localhost", 0, ""}, screen, {"/bin/bash"}},
  };
  for (const auto& c : cases) {
    auto got = ClientCommand(c.host, c.tools);
    ASSERT_TRUE(got) << c.host.type << " " << c.host.host << ": " << got.error().message;
    EXPECT_EQ(*got, c.want) << c.host.type << " " << c.host.host;
  }
}

TEST(TerminalClientCommand, RefusesWhatAClientWouldReadAsAnOption) {
  const ClientTools tools{"picocom", "/bin/sh"};
  struct Case {
    TerminalHost host;
    ClientTools tools;
    std::string error;
  };
  const Case cases[] = {
      {{"ssh", "-oProxyCommand=x", 22, "root"}, tools, "主机名以「-」开头，不能在终端中打开"},
      {{"telnet", "-lroot", 23, ""}, tools, "主机名以「-」开头，不能在终端中打开"},
      {{"serial", "-x", 0, ""}, tools, "主机名以「-」开头，不能在终端中打开"},
      {{"ssh", "h", 22, "-oProxyCommand=x"}, tools, "用户名以「-」开头，不能在终端中打开"},
      {{"sftp", "h", 22, "-F/tmp/x"}, tools, "用户名以「-」开头，不能在终端中打开"},
      {{"ssh", "h\nProxyCommand x", 22, "root"}, tools, "主机或用户名含有控制字符，不能在终端中打开"},
      {{"sftp", "h", 22, "a@b ProxyCommand=x"}, tools, "用户名含有空白或引号，SFTP 不能使用"},
      {{"ssh", "", 22, "root"}, tools, "主机为空，不能在终端中打开"},
      {{"serial", "../../etc/passwd", 0, ""}, tools, "串口名称无效: ../../etc/passwd"},
      {{"serial", "COM1", 0, ""}, {"", "/bin/sh"}, "未找到串口程序：请安装 picocom 或 screen"},
      {{"rdp", "w", 3389, "Administrator"}, tools, "远程桌面主机不能在终端中打开"},
  };
  for (const auto& c : cases) {
    auto got = ClientCommand(c.host, c.tools);
    ASSERT_FALSE(got) << c.host.host << " " << c.host.user;
    EXPECT_EQ(got.error().message, c.error);
  }
}

TEST(TerminalArgs, EachTerminalRunsTheVectorAsItsOwnArguments) {
  const Args cmd{"ssh", "-p", "22", "-l", "root", "h"};
  const std::pair<std::string, Args> cases[] = {
      {"gnome-terminal", {"--"}}, {"/usr/bin/gnome-terminal", {"--"}}, {"konsole", {"-e"}},
      {"xfce4-terminal", {"-x"}}, {"mate-terminal", {"-x"}},           {"kitty", {}},
      {"alacritty", {"-e"}},      {"wezterm", {"start", "--"}},        {"foot", {"--"}},
      {"xterm", {"-e"}},          {"x-terminal-emulator", {"-e"}},     {"urxvt", {"-e"}},
  };
  for (const auto& [terminal, prefix] : cases) {
    Args want = prefix;
    want.insert(want.end(), cmd.begin(), cmd.end());
    EXPECT_EQ(TerminalArgs(terminal, cmd), want) << terminal;
  }
}

}  // namespace
}  // namespace remote

// The client commands of host records and each terminal's way of running an argument vector.
#include "remote/terminal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <tuple>

#include "remote/host_names.h"

namespace remote {
namespace {

using Args = std::vector<std::string>;

// /dev/tty and /dev/null are character devices on every machine; serial ports may be missing.
TEST(TerminalClientCommand, EveryRecordTypeGetsItsSystemClient) {
  // The first member is the serial program and the second the shell that a "local" record starts.
  const ClientTools picocom{"picocom", "/bin/zsh"}, screen{"screen", "/bin/bash"};
  struct Case {
    TerminalHost host;
    ClientTools tools;
    Args want;
  };
  // Port 0 leaves the port option out. The clients differ in spelling: ssh takes -p and -l, sftp
  // takes -P and -o User=. An IPv6 address goes to ssh without brackets but to sftp with them,
  // where a colon would otherwise end the host name. telnet gets its port as a word after the host
  // and no user, and rlogin gets no port. "--" ends the options before the destination, except for
  // screen, which gets the device first and the speed after it.
  const Case cases[] = {
      {{"ssh", "db1", 2222, "root"}, picocom, {"ssh", "-p", "2222", "-l", "root", "--", "db1"}},
      {{"ssh", "db1", 0, ""}, picocom, {"ssh", "--", "db1"}},
      {{"ssh", "[fe80::1%eth0]", 22, "a.b_c-d"}, picocom, {"ssh", "-p", "22", "-l", "a.b_c-d", "--", "fe80::1%eth0"}},
      {{"ssh", "xn--fiqs8s.example", 22, ""}, picocom, {"ssh", "-p", "22", "--", "xn--fiqs8s.example"}},
      {{"sftp", "fs", 22, "deploy"}, picocom, {"sftp", "-P", "22", "-o", "User=deploy", "--", "fs"}},
      {{"sftp", "fs", 22, ""}, picocom, {"sftp", "-P", "22", "--", "fs"}},
      {{"sftp", "fe80::1", 2022, "me"}, picocom, {"sftp", "-P", "2022", "-o", "User=me", "--", "[fe80::1]"}},
      {{"sftp", "[::1]", 0, ""}, picocom, {"sftp", "--", "[::1]"}},
      {{"telnet", "10.0.0.9", 23, "admin"}, picocom, {"telnet", "--", "10.0.0.9", "23"}},
      {{"rlogin", "old", 513, "root"}, picocom, {"rlogin", "-l", "root", "--", "old"}},
      {{"serial", "tty", 0, ""}, picocom, {"picocom", "-b", "9600", "--", "/dev/tty"}},
      {{"serial", "/dev/null", 0, ""}, screen, {"screen", "/dev/null", "9600"}},
      {{"local", "localhost", 0, ""}, screen, {"/bin/bash"}},
  };
  for (const auto& c : cases) {
    auto got = ClientCommand(c.host, c.tools);
    ASSERT_TRUE(got) << c.host.type << " " << c.host.host << ": " << got.error().message;
    EXPECT_EQ(*got, c.want) << c.host.type << " " << c.host.host;
  }
}

// A host of the user's ssh configuration opens by its alias alone; other clients ignore it, and
// an alias is held to the rules of a host name.
TEST(TerminalClientCommand, ImportedHostsOpenByTheirAlias) {
  const ClientTools tools{"picocom", "/bin/sh"};
  // With an alias, host, port and user are all left off the command line, since options there
  // would override what the ssh configuration says for that alias. So the 2022 of the sftp record
  // does not appear in its vector.
  const std::tuple<TerminalHost, std::string, Args> cases[] = {
      {{"ssh", "app-1.prod.example.com", 22, "deploy"}, "app-1", {"ssh", "--", "app-1"}},
      {{"sftp", "app-1.prod.example.com", 2022, "deploy"}, "app-1", {"sftp", "--", "app-1"}},
      {{"telnet", "10.0.0.9", 23, ""}, "app-1", {"telnet", "--", "10.0.0.9", "23"}},
  };
  for (const auto& [host, alias, want] : cases) {
    auto got = ClientCommand(host, tools, alias);
    ASSERT_TRUE(got) << host.type << ": " << got.error().message;
    EXPECT_EQ(*got, want) << host.type;
  }
  const std::pair<std::string, std::string> refused[] = {
      {"-oProxyCommand=x", "主机名以「-」开头，不能在终端中打开"},
      {"a b", "主机名含有空白，不能在终端中打开"},
      {"$(id)", "主机名含有「$」，不能在终端中打开"},
  };
  // The host "h" is valid by itself, so each refusal can only come from the alias.
  for (const auto& [alias, error] : refused) {
    auto got = ClientCommand({"ssh", "h", 22, ""}, tools, alias);
    ASSERT_FALSE(got) << alias;
    EXPECT_EQ(got.error().message, error) << alias;
  }
}

TEST(TerminalClientCommand, SerialPortNames) {
  // COM ports count from 1 and ttyS devices from 0, so com12 is /dev/ttyS11, in either case of
  // letters. COM0 has no counterpart and is treated like any other device name, put under /dev. An
  // empty name means the first port, and a full path stays as it is.
  const std::pair<std::string, std::string> cases[] = {
      {"COM1", "/dev/ttyS0"},      {"com12", "/dev/ttyS11"},         {"", "/dev/ttyS0"},
      {"ttyUSB0", "/dev/ttyUSB0"}, {"/dev/ttyACM0", "/dev/ttyACM0"}, {"COM0", "/dev/COM0"}};
  for (const auto& [name, device] : cases) EXPECT_EQ(SerialDevicePath(name), device) << name;
}

TEST(TerminalClientCommand, RefusesWhatAClientOrATerminalWouldReadOtherwise) {
  const ClientTools tools{"picocom", "/bin/sh"};
  struct Case {
    TerminalHost host;
    ClientTools tools;
    std::string error;
  };
  // Some values break several rules, and the expected text fixes which one is reported:
  // "h\nProxyCommand x" has a line break and a blank and is refused for the control character.
  // Serial names pass two stages: "../../etc/passwd" fails as a name, while "/etc/passwd" and
  // "shm" are acceptable names whose paths are not character devices. The case without a serial
  // program uses "tty", which exists, so that the missing program is the only thing left to
  // report.
  const Case cases[] = {
      {{"ssh", "-oProxyCommand=x", 22, "root"}, tools, "主机名以「-」开头，不能在终端中打开"},
      {{"telnet", "-lroot", 23, ""}, tools, "主机名以「-」开头，不能在终端中打开"},
      {{"serial", "-x", 0, ""}, tools, "主机名以「-」开头，不能在终端中打开"},
      {{"ssh", "h", 22, "-oProxyCommand=x"}, tools, "用户名以「-」开头，不能在终端中打开"},
      {{"sftp", "h", 22, "-F/tmp/x"}, tools, "用户名以「-」开头，不能在终端中打开"},
      {{"ssh", "h\nProxyCommand x", 22, "root"}, tools, "主机或用户名含有控制字符，不能在终端中打开"},
      {{"ssh", "h", 22, "root\n"}, tools, "主机或用户名含有控制字符，不能在终端中打开"},
      {{"ssh", "h -oProxyCommand=touch${IFS}pwned", 22, ""}, tools, "主机名含有空白，不能在终端中打开"},
      {{"ssh", "h${IFS}-oProxyCommand=x", 22, ""}, tools, "主机名含有「$」，不能在终端中打开"},
      {{"telnet", "h'x", 23, ""}, tools, "主机名含有「'」，不能在终端中打开"},
      {{"ssh", "a@b", 22, ""}, tools, "主机名含有「@」，不能在终端中打开"},
      {{"ssh", "我的主机", 22, ""}, tools, "主机名含有非 ASCII 字符，请填写 punycode 形式（xn--…）: 我的主机"},
      {{"ssh", "[fe80::1", 22, ""}, tools, "IPv6 地址无效: [fe80::1"},
      {{"ssh", "[h;x]", 22, ""}, tools, "IPv6 地址无效: [h;x]"},
      {{"sftp", "127.0.0.1", 22, "127.0.0.2:x"}, tools, "用户名不能含有空白、「:」、「/」或「@」"},
      {{"sftp", "h", 22, "a@b ProxyCommand=x"}, tools, "用户名不能含有空白、「:」、「/」或「@」"},
      {{"rlogin", "h", 513, "a/b"}, tools, "用户名不能含有空白、「:」、「/」或「@」"},
      {{"ssh", "h", 22, "me@corp"}, tools, "用户名不能含有空白、「:」、「/」或「@」"},
      {{"ssh", "h", 22, "a\"b"}, tools, "用户名含有「\"」，不能在终端中打开"},
      {{"ssh", "h", 22, "王"}, tools, "用户名含有非 ASCII 字符，不能在终端中打开"},
      {{"ssh", "h", 70000, ""}, tools, "端口无效: 70000"},
      {{"ssh", "h", -1, ""}, tools, "端口无效: -1"},
      {{"ssh", "", 22, "root"}, tools, "主机为空，不能在终端中打开"},
      {{"serial", "../../etc/passwd", 0, ""}, tools, "串口名称无效: ../../etc/passwd"},
      {{"serial", "tty x", 0, ""}, tools, "串口名称无效: tty x"},
      {{"serial", "/etc/passwd", 0, ""}, tools, "串口设备不存在或不是字符设备: /etc/passwd"},
      {{"serial", "shm", 0, ""}, tools, "串口设备不存在或不是字符设备: /dev/shm"},
      {{"serial", "tty", 0, ""}, {"", "/bin/sh"}, "未找到串口程序：请安装 picocom 或 screen"},
      {{"rdp", "w", 3389, "Administrator"}, tools, "远程桌面主机不能在终端中打开"},
  };
  for (const auto& c : cases) {
    auto got = ClientCommand(c.host, c.tools);
    ASSERT_FALSE(got) << c.host.host << " " << c.host.user;
    EXPECT_EQ(got.error().message, c.error) << c.host.host << " " << c.host.user;
  }
}

TEST(TerminalArgs, EachKnownTerminalRunsTheVectorAsItsOwnArguments) {
  const Args cmd{"ssh", "-p", "22", "-l", "root", "--", "h"};
  // The prefix is what the terminal needs before the command. It is chosen by the last part of the
  // path, so /usr/bin/gnome-terminal counts as gnome-terminal. kitty takes the command directly,
  // and an unknown terminal gets "-e".
  const std::pair<std::string, Args> cases[] = {
      {"gnome-terminal", {"--"}}, {"/usr/bin/gnome-terminal", {"--"}},
      {"konsole", {"-e"}},        {"xfce4-terminal", {"-x"}},
      {"mate-terminal", {"-x"}},  {"kitty", {}},
      {"alacritty", {"-e"}},      {"wezterm", {"start", "--"}},
      {"foot", {"--"}},           {"xterm", {"-e"}},
      {"urxvt", {"-e"}},          {"qterminal", {"-e"}},
      {"lxterminal", {"-e"}},     {"some-new-terminal", {"-e"}},
  };
  for (const auto& [terminal, prefix] : cases) {
    // The command has to follow the prefix word for word, neither quoted nor joined into one
    // string.
    Args want = prefix;
    want.insert(want.end(), cmd.begin(), cmd.end());
    auto got = TerminalArgs(terminal, cmd);
    ASSERT_TRUE(got) << terminal << ": " << got.error().message;
    EXPECT_EQ(*got, want) << terminal;
  }
}

// What a terminal that joins the words after -e and splits them again runs.
Args Resplit(const Args& args) {
  std::string joined;
  // Starts at 1 because the first word is the terminal's own "-e", which is not part of the
  // command.
  for (size_t i = 1; i < args.size(); ++i) joined += args[i] + " ";
  std::istringstream in(joined);
  Args words;
  // Extraction splits at any whitespace and knows no quotes, so an argument with a blank inside
  // comes back as two words, just the change the test has to notice.
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// Every client with hostile hosts, users and ports, through a terminal that keeps the vector and
// one that splits it again: either the start is refused, or the client gets exactly its vector,
// with the bare host as the one word after "--".
TEST(TerminalArgs, HostileValuesNeverBendTheVector) {
  const ClientTools tools{"picocom", "/bin/sh"};
  const std::string hosts[] = {"h -oProxyCommand=touch${IFS}pwned",
                               "h${IFS}-oProxyCommand=x",
                               "-oProxyCommand=x",
                               "127.0.0.2:x@127.0.0.1",
                               "a@b",
                               "h'\"q",
                               "h\nx",
                               "h\tx",
                               "`id`",
                               "$(id)",
                               "h;id",
                               "[::1] -x",
                               "fe80::1",
                               "db.example"};
  const std::string users[] = {"", "root", "-oProxyCommand=x", "a b", "a:b", "a@b", "a/b", "${IFS}", "'\"", "a\nb"};
  const int64_t ports[] = {0, 22, -22, 65536};
  // Every combination is tried, 4 × 14 × 10 × 4 × 2 = 4480 in all, so a bad value is also met
  // beside valid and other bad ones.
  for (const char* type : {"ssh", "sftp", "telnet", "rlogin"})
    for (const auto& host : hosts)
      for (const auto& user : users)
        for (int64_t port : ports)
          for (const char* terminal : {"xterm", "qterminal"}) {
            auto cmd = ClientCommand({type, host, port, user}, tools);
            // A refusal is a good outcome here, by the client command or by the terminal. Since
            // the loop would also pass if everything were refused, it proves nothing about which
            // values are; the checks after it name those that must be.
            if (!cmd) continue;
            auto args = TerminalArgs(terminal, *cmd);
            if (!args) continue;
            // qterminal stands for the terminals that split again, and Resplit drops the "-e"
            // itself. xterm hands the vector on unchanged, so only that first word is removed.
            Args ran = std::string(terminal) == "qterminal" ? Resplit(*args) : Args(args->begin() + 1, args->end());
            EXPECT_EQ(ran, *cmd) << type << " " << host << " " << user << " " << terminal;
            auto dash = std::find(ran.begin(), ran.end(), "--");
            ASSERT_NE(dash, ran.end());
            // A "--" at the very end would leave no destination, and dash[1] below would read past
            // the vector.
            ASSERT_NE(dash + 1, ran.end());
            std::string dest = dash[1];
            // Only sftp gets an IPv6 address in brackets. They are taken off, "[fe80::1]" becoming
            // "fe80::1", because CheckHostName gives the bare form.
            if (std::string(type) == "sftp" && dest.front() == '[') dest = dest.substr(1, dest.size() - 2);
            EXPECT_EQ(dest, *CheckHostName(host)) << type << " " << host;
            // No word may hold whitespace, quotes or characters a shell acts on, so even one more
            // round of splitting would leave the vector as it is.
            for (const auto& w : ran) EXPECT_EQ(w.find_first_of(" \t\n'\"$`;"), std::string::npos) << w;
          }
  // The values that must always be refused are.
  for (const auto& host : {hosts[0], hosts[1], hosts[2], hosts[3], hosts[4], hosts[5], hosts[6], hosts[8], hosts[9]})
    EXPECT_FALSE(ClientCommand({"ssh", host, 22, "root"}, tools)) << host;
  // Indexes 2 to 9 leave out the empty user and "root", which are valid. Host and port are fine
  // here, so the user must be what is refused.
  for (const auto& user : {users[2], users[3], users[4], users[5], users[6], users[7], users[8], users[9]})
    EXPECT_FALSE(ClientCommand({"sftp", "db.example", 22, user}, tools)) << user;
}

TEST(TerminalArgs, ATerminalThatSplitsAgainGetsOnlyPlainWords) {
  // The brackets that sftp needs around an IPv6 address are not plain characters to such a
  // terminal, so the start is refused with a message naming the word and advising another
  // terminal.
  auto ipv6 = TerminalArgs("qterminal", {"sftp", "--", "[fe80::1]"});
  ASSERT_FALSE(ipv6);
  EXPECT_EQ(ipv6.error().message,
            "终端「qterminal」会重新拆分命令行，不能安全地传递「[fe80::1]」，请在设置中选择其他终端");
  // Split again, this path would become "/home/me/my" and "shell", and a different program would
  // be started. gnome-terminal below keeps the vector, so there the same path is accepted and
  // stays one word.
  EXPECT_FALSE(TerminalArgs("lxterminal", {"/home/me/my shell"}));
  auto kept = TerminalArgs("gnome-terminal", {"/home/me/my shell"});
  ASSERT_TRUE(kept);
  EXPECT_EQ(*kept, (Args{"--", "/home/me/my shell"}));
}

}  // namespace
}  // namespace remote

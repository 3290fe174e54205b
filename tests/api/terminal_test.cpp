// Hosts in the user's own terminal over the bridge of the running binary. The terminal emulator
// and the clients are small scripts of the test on PATH that record their arguments and
// environment (no real terminal can open without a desktop); the askpass helper is the real one.
#include <cstdlib>
#include <map>

#include "api/fake_programs.h"
#include "api/harness.h"

namespace apitest {
namespace {

constexpr char kPassword[] = "Tr0ub4dor&3-secret";

// Records "$@" and the environment into <out>/<name>.args and .env.
std::string record(const fs::path& out, const std::string& name) {
  std::string base = (out / name).string();
  return "printf '%s\\n' \"$@\" > '" + base + ".args'\n/usr/bin/env > '" + base + ".env'\n";
}

// PATH (the test's programs only), HOME and the Wine prefix inside the sandbox, no $TERMINAL.
class TerminalDesk {
 public:
  explicit TerminalDesk(const Sandbox& box) : box_(box) {
    for (const char* k : {"PATH", "HOME", "TERMINAL", "SHELL", "WINEPREFIX"}) {
      const char* v = std::getenv(k);
      saved_[k] = v ? std::optional<std::string>(v) : std::nullopt;
    }
    fs::create_directories(Bin());
    fs::create_directories(Out());
    fs::create_directories(box.Dir() / "home");
    ::setenv("PATH", Bin().c_str(), 1);
    ::setenv("WINEPREFIX", (box.Dir() / "wine").c_str(), 1);
    ::setenv("HOME", (box.Dir() / "home").c_str(), 1);
    ::setenv("SHELL", "/bin/sh", 1);
    ::unsetenv("TERMINAL");
  }
  ~TerminalDesk() {
    for (auto& [k, v] : saved_) v ? ::setenv(k.c_str(), v->c_str(), 1) : ::unsetenv(k.c_str());
  }
  fs::path Bin() const { return box_.Dir() / "bin"; }
  fs::path Out() const { return box_.Dir() / "out"; }
  // A terminal that records itself, drops its run-this marker ("-e" or "--") and runs the rest.
  void FakeTerminal(const std::string& name, const std::string& marker) {
    writeScript(Bin() / name, record(Out(), name) + "[ \"$1\" = '" + marker + "' ] && shift\nexec \"$@\"\n");
  }

 private:
  const Sandbox& box_;
  std::map<std::string, std::optional<std::string>> saved_;
};

json host(const std::string& name, const std::string& type, const std::string& h, int port, const std::string& user,
          const std::string& group = "默认") {
  return json{{"id", 0},      {"name", name},     {"type", type},          {"host", h},
              {"port", port}, {"username", user}, {"password", kPassword}, {"groupName", group}};
}

void setTerminal(Process& p, const std::string& program) {
  json s = p.Ok("GetSettings");
  s["terminalProgram"] = program;
  p.Ok("SaveSettings", {s});
}

TEST(ConnectInTerminal, PasswordReachesSshOnlyThroughTheAskpassHelperOnce) {
  Sandbox box;
  TerminalDesk desk(box);
  desk.FakeTerminal("xterm", "-e");
  // The client asks a host-key question first, then another host's and a server's own password
  // prompts (the helper must spend the password on none of them), then its own password prompt
  // twice, as ssh does after a refused one.
  std::string out = desk.Out().string();
  const std::vector<std::string> prompts = {
      "Are you sure you want to continue connecting (yes/no)? ",
      "root@jump.example's password: ", "Password: ", "root@DB1.example's password: ", "root@db1.example's password: "};
  std::string script = record(desk.Out(), "ssh");
  for (size_t i = 0; i < prompts.size(); ++i) {
    std::string f = out + "/ask" + std::to_string(i);
    script += "\"$SSH_ASKPASS\" \"" + prompts[i] + "\" > '" + f + "'; echo $? > '" + f + ".rc'\n";
  }
  writeScript(desk.Bin() / "ssh", script + "/usr/bin/touch '" + out + "/ssh.done'\n");
  Process p(box);
  int64_t id = p.Ok("SaveConnection", {host("db1", "ssh", "db1.example", 2222, "root")});
  EXPECT_EQ(p.Ok("ConnectInTerminal", {id}), "已在终端中打开（SSH）: root@db1.example:2222");
  ASSERT_TRUE(waitFor(desk.Out() / "ssh.done"));

  EXPECT_EQ(lines(slurp(desk.Out() / "xterm.args")),
            (std::vector<std::string>{"-e", "ssh", "-p", "2222", "-l", "root", "--", "db1.example"}));
  EXPECT_EQ(lines(slurp(desk.Out() / "ssh.args")),
            (std::vector<std::string>{"-p", "2222", "-l", "root", "--", "db1.example"}));
  // No terminal here: every prompt but the first own password prompt goes unanswered.
  for (size_t i = 0; i < prompts.size(); ++i) {
    std::string f = "ask" + std::to_string(i);
    bool answered = i == 3;
    EXPECT_EQ(slurp(desk.Out() / f), answered ? std::string(kPassword) + "\n" : "") << prompts[i];
    EXPECT_EQ(slurp(desk.Out() / (f + ".rc")) == "0\n", answered) << prompts[i];
  }

  std::string sshEnv = slurp(desk.Out() / "ssh.env");
  EXPECT_NE(sshEnv.find("SSH_ASKPASS=" + (box.Dir() / "pellmor").string() + "\n"), std::string::npos) << sshEnv;
  EXPECT_NE(sshEnv.find("SSH_ASKPASS_REQUIRE=force\n"), std::string::npos);
  EXPECT_EQ(sshEnv.find("PELLMOR_TOKEN"), std::string::npos);
  // Every argument and environment of every started program, and every file left behind.
  for (auto& e : fs::recursive_directory_iterator(box.Dir())) {
    if (!e.is_regular_file() || e.path().filename() == "ask3" || e.path() == box.Exe()) continue;
    EXPECT_EQ(slurp(e.path()).find(kPassword), std::string::npos) << e.path();
  }
  // The one-time socket is gone once it answered.
  for (auto& e : fs::directory_iterator(box.Dir() / "run"))
    EXPECT_EQ(e.path().filename().string().find("askpass"), std::string::npos) << e.path();
}

TEST(ConnectInTerminal, ChosenTerminalRecordTypesAndRefusals) {
  Sandbox box;
  TerminalDesk desk(box);
  desk.FakeTerminal("xterm", "-e");
  desk.FakeTerminal("gnome-terminal", "--");
  for (const char* client : {"sftp", "telnet", "picocom"}) writeScript(desk.Bin() / client, record(desk.Out(), client));
  Process p(box);
  EXPECT_EQ(p.Ok("DetectTerminals"), json::array({"gnome-terminal", "xterm"}));

  setTerminal(p, "gnome-terminal");
  EXPECT_EQ(p.Ok("GetSettings")["terminalProgram"], "gnome-terminal");
  int64_t sftp = p.Ok("SaveConnection", {host("files", "sftp", "fs.example", 22, "deploy")});
  EXPECT_EQ(p.Ok("ConnectInTerminal", {sftp}), "已在终端中打开（SFTP）: deploy@fs.example:22");
  ASSERT_TRUE(waitFor(desk.Out() / "sftp.env"));
  EXPECT_EQ(lines(slurp(desk.Out() / "gnome-terminal.args")),
            (std::vector<std::string>{"--", "sftp", "-P", "22", "-o", "User=deploy", "--", "fs.example"}));
  EXPECT_EQ(slurp(desk.Out() / "sftp.env").find(kPassword), std::string::npos);

  // Telnet gets no askpass channel: its password is typed by the user.
  int64_t tel = p.Ok("SaveConnection", {host("switch", "telnet", "10.0.0.9", 23, "admin")});
  EXPECT_EQ(p.Ok("ConnectInTerminal", {tel}), "已在终端中打开（TELNET）: admin@10.0.0.9:23");
  ASSERT_TRUE(waitFor(desk.Out() / "telnet.env"));
  EXPECT_EQ(lines(slurp(desk.Out() / "telnet.args")), (std::vector<std::string>{"--", "10.0.0.9", "23"}));
  EXPECT_EQ(slurp(desk.Out() / "telnet.env").find("SSH_ASKPASS"), std::string::npos);

  int64_t serial = p.Ok("SaveConnection", {host("console", "serial", "/dev/null", 0, "")});
  p.Ok("ConnectInTerminal", {serial});
  ASSERT_TRUE(waitFor(desk.Out() / "picocom.env"));
  EXPECT_EQ(lines(slurp(desk.Out() / "picocom.args")), (std::vector<std::string>{"-b", "9600", "--", "/dev/null"}));

  int64_t dash = p.Ok("SaveConnection", {host("bad", "ssh", "-oProxyCommand=touch pwned", 22, "root")});
  EXPECT_EQ(p.Err("ConnectInTerminal", {dash}), "主机名以「-」开头，不能在终端中打开");
  int64_t dashUser = p.Ok("SaveConnection", {host("bad2", "ssh", "h.example", 22, "-oProxyCommand=x")});
  EXPECT_EQ(p.Err("ConnectInTerminal", {dashUser}), "用户名以「-」开头，不能在终端中打开");
  int64_t rdp = p.Ok("SaveConnection", {host("win", "rdp", "w.example", 3389, "Administrator")});
  EXPECT_EQ(p.Err("ConnectInTerminal", {rdp}), "远程桌面主机不能在终端中打开");
  EXPECT_EQ(p.Err("ConnectInTerminal", {987654}), "连接不存在");

  setTerminal(p, "no-such-terminal");
  EXPECT_EQ(p.Err("ConnectInTerminal", {sftp}), "找不到终端程序: no-such-terminal");
  // A settings record without the key leaves the choice alone; an empty one goes back to detection.
  json s = p.Ok("GetSettings");
  s.erase("terminalProgram");
  p.Ok("SaveSettings", {s});
  EXPECT_EQ(p.Ok("GetSettings")["terminalProgram"], "no-such-terminal");
  setTerminal(p, "");
  EXPECT_FALSE(p.Ok("GetSettings").contains("terminalProgram"));
  fs::remove(desk.Bin() / "gnome-terminal");
  fs::remove(desk.Bin() / "xterm");
  EXPECT_EQ(p.Err("ConnectInTerminal", {sftp}), "未找到终端程序，请在设置中选择终端");
}

// A terminal that joins the words after -e and splits them again, as qterminal does, reached as
// the system's x-terminal-emulator: plain vectors pass unchanged, anything that would bend is
// refused before a program starts.
TEST(ConnectInTerminal, ATerminalThatSplitsTheCommandAgain) {
  Sandbox box;
  TerminalDesk desk(box);
  writeScript(desk.Bin() / "qterminal", record(desk.Out(), "qterminal") + "shift\nexec $*\n");
  fs::create_symlink(desk.Bin() / "qterminal", desk.Bin() / "x-terminal-emulator");
  for (const char* client : {"ssh", "sftp"}) writeScript(desk.Bin() / client, record(desk.Out(), client));
  Process p(box);
  EXPECT_EQ(p.Ok("DetectTerminals"), json::array({"x-terminal-emulator"}));

  int64_t ok = p.Ok("SaveConnection", {host("db", "ssh", "DB1.example", 2222, "root")});
  EXPECT_EQ(p.Ok("ConnectInTerminal", {ok}), "已在终端中打开（SSH）: root@DB1.example:2222");
  ASSERT_TRUE(waitFor(desk.Out() / "ssh.env"));
  EXPECT_EQ(lines(slurp(desk.Out() / "ssh.args")),
            (std::vector<std::string>{"-p", "2222", "-l", "root", "--", "DB1.example"}));
  EXPECT_NE(slurp(desk.Out() / "ssh.env").find("PELLMOR_ASKPASS_HOST=db1.example\n"), std::string::npos);

  const std::pair<json, std::string> refused[] = {
      {host("a", "ssh", "h -oProxyCommand=touch${IFS}pwned", 22, "root"), "主机名含有空白，不能在终端中打开"},
      {host("b", "ssh", "h${IFS}-oProxyCommand=touch${IFS}pwned", 22, "root"), "主机名含有「$」，不能在终端中打开"},
      {host("c", "sftp", "127.0.0.1", 22, "127.0.0.2:x"), "用户名不能含有空白、「:」、「/」或「@」"},
      {host("d", "ssh", "h", 22, "x -oProxyCommand=y"), "用户名不能含有空白、「:」、「/」或「@」"},
      {host("e", "sftp", "fe80::1", 22, "root"),
       "终端「qterminal」会重新拆分命令行，不能安全地传递「[fe80::1]」，请在设置中选择其他终端"},
  };
  for (const auto& [rec, error] : refused)
    EXPECT_EQ(p.Err("ConnectInTerminal", {p.Ok("SaveConnection", {rec})}), error);
  EXPECT_FALSE(fs::exists(desk.Out() / "sftp.args"));
  EXPECT_FALSE(fs::exists(box.Dir() / "home" / "pwned"));
}

TEST(ConnectGroup, EveryHostOfTheGroupAnnouncedWithItsAnswer) {
  Sandbox box;
  TerminalDesk desk(box);
  desk.FakeTerminal("xterm", "-e");
  writeScript(desk.Bin() / "ssh", "true\n");
  Process p(box);
  EventStream events(p);
  int64_t a = p.Ok("SaveConnection", {host("a", "ssh", "a.example", 22, "root", "prod")});
  int64_t b = p.Ok("SaveConnection", {host("b", "ssh", "-b.example", 22, "root", "prod")});
  p.Ok("SaveConnection", {host("c", "ssh", "c.example", 22, "root", "test")});

  EXPECT_EQ(p.Ok("ConnectGroup", {"prod", true}), "已打开 1 个远程，1 个失败");
  std::map<int64_t, json> seen;
  for (int i = 0; i < 2; ++i) {
    auto ev = events.Next("remote:connect-one");
    ASSERT_TRUE(ev);
    seen[(*ev)[0]["id"].get<int64_t>()] = (*ev)[0];
  }
  EXPECT_FALSE(events.Next("remote:connect-one", std::chrono::seconds(1)));
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[a]["ok"], true);
  EXPECT_EQ(seen[a]["message"], "已在终端中打开（SSH）: root@a.example:22");
  EXPECT_EQ(seen[b]["ok"], false);
  EXPECT_EQ(seen[b]["name"], "b");
  EXPECT_EQ(seen[b]["message"], "主机名以「-」开头，不能在终端中打开");

  // Through Connect: no terminal program of the session files is configured here.
  EXPECT_EQ(p.Ok("ConnectGroup", {"test", false}), "已打开 0 个远程，1 个失败");
  auto ev = events.Next("remote:connect-one");
  ASSERT_TRUE(ev);
  EXPECT_EQ((*ev)[0]["message"], "未配置 Xshell 路径（Xshell 经 Wine 运行，可在「设置」中填写）");
  EXPECT_EQ(p.Err("ConnectGroup", {"empty", true}), "分组「empty」中没有远程");
}

}  // namespace
}  // namespace apitest

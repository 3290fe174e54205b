// Host imports over the bridge: the call waits in the shell's dialog (a file, or a folder for the
// tools that keep one file per host), the page answers with ShellAnswerDialog(id, path).
#include <optional>

#include "api/fake_programs.h"
#include "api/harness.h"

namespace apitest {
namespace {

json importHosts(Process& p, EventStream& events, const json& args, const std::string& path,
                 const std::string& wantKind) {
  PendingCall call(p, "ImportHostsFile", args);
  auto ev = events.Next("shell:dialog");
  if (!ev) {
    ADD_FAILURE() << "no shell:dialog event";
    return json();
  }
  const json& d = (*ev)[0];
  EXPECT_EQ(d["kind"], wantKind);
  EXPECT_TRUE(p.Ok("ShellAnswerDialog", {d["id"], path}).is_null());
  return call.Answer();
}

TEST(HostImport, SSHConfigAndXshellFolderIntoTheChosenGroup) {
  Sandbox box;
  Process p(box);
  EventStream events(p);
  const fs::path cfg = box.Dir() / "ssh_config";
  WriteFile(cfg, "Host web \"db 一\" *.lan\n  HostName %h.example\n  User root\nHost web\n");

  json r = importHosts(p, events, {"ssh-config", "导入", ""}, cfg.string(), "openFile");
  ASSERT_EQ(r["ok"], true) << r;
  EXPECT_EQ(r["result"]["added"], 2);
  EXPECT_EQ(r["result"]["skipped"], 0);
  EXPECT_EQ(r["result"]["message"], "已导入 2 台主机，跳过 0 台重复");
  // The same file again: every host is a duplicate.
  r = importHosts(p, events, {"ssh-config", "导入", ""}, cfg.string(), "openFile");
  EXPECT_EQ(r["result"]["message"], "已导入 0 台主机，跳过 2 台重复");

  json list = p.Ok("ListConnections");
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["name"], "web");
  EXPECT_EQ(list[0]["host"], "web.example");
  EXPECT_EQ(list[0]["groupName"], "导入");
  EXPECT_EQ(list[1]["name"], "db 一");

  WriteFile(box.Dir() / "xsh" / "Prod" / "sw.xsh", "[CONNECTION]\nHost=sw\nProtocol=TELNET\nPort=23\n");
  r = importHosts(p, events, {"xshell-folder", "", ""}, (box.Dir() / "xsh").string(), "openFolder");
  EXPECT_EQ(r["result"]["added"], 1) << r;
  list = p.Ok("ListConnections");
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0]["name"], "sw");  // groups in name order: "Prod" before "导入"
  EXPECT_EQ(list[0]["groupName"], "Prod");

  // Cancel: no message, nothing added.
  r = importHosts(p, events, {"mobaxterm", "导入", ""}, "", "openFile");
  EXPECT_EQ(r["result"]["message"], "") << r;
  EXPECT_EQ(p.Ok("ListConnections").size(), 3u);
}

TEST(HostImport, MalformedFileAndUnknownKindAddNothing) {
  Sandbox box;
  Process p(box);
  EventStream events(p);
  const fs::path file = box.Dir() / "confCons.xml";
  WriteFile(file, "<Connections><Node Type=\"Connection\" Protocol=\"SSH2\" Hostname=\"h\"/>");
  json r = importHosts(p, events, {"mremoteng", "导入", ""}, file.string(), "openFile");
  EXPECT_EQ(r["ok"], false);
  EXPECT_NE(r["error"].get<std::string>().find("mRemoteNG 连接文件不是有效的 XML"), std::string::npos) << r;
  EXPECT_EQ(p.Ok("ListConnections").size(), 0u);

  r = p.Call("ImportHostsFile", {"putty", "", ""});
  EXPECT_EQ(r, (json{{"ok", false}, {"error", "未知的导入类型: putty"}}));
}

// The mRemoteNG import reads its XML through a module of its own, mapped with the first such
// import. Without a usable module that import answers why and adds nothing; the rest goes on.
TEST(HostImport, MRemoteNGImportNeedsItsXmlModuleAlone) {
  struct Case {
    const char* name;
    std::optional<std::string> module;  // the file's bytes; nothing: the module as built, or none
    bool remove;
    const char* why;  // empty: the import works
  };
  const Case cases[] = {
      {"present", std::nullopt, false, ""},
      {"missing", std::nullopt, true, "找不到模块 "},
      {"broken", std::string("not a shared object\n"), true, "无法加载"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox box;
    if (c.remove) fs::remove(box.Dir() / "pellmor-xml.so");
    if (c.module) std::ofstream(box.Dir() / "pellmor-xml.so") << *c.module;
    Process p(box);
    const auto maps = [&] { return slurp("/proc/" + std::to_string(p.Pid()) + "/maps"); };
    EXPECT_EQ(maps().find("libexpat"), std::string::npos);
    EventStream events(p);
    const fs::path file = box.Dir() / "confCons.xml";
    WriteFile(file,
              "<Connections><Node Name=\"web\" Type=\"Connection\" Protocol=\"SSH2\" Hostname=\"h\"/></Connections>");
    json r = importHosts(p, events, {"mremoteng", "导入", ""}, file.string(), "openFile");
    if (!*c.why) {
      EXPECT_EQ(r["result"]["added"], 1) << r;
      EXPECT_NE(maps().find("libexpat"), std::string::npos);
    } else {
      EXPECT_EQ(r["ok"], false) << r;
      const std::string error = r.value("error", "");
      EXPECT_EQ(error.rfind("mRemoteNG 导入不可用：", 0), 0u) << error;
      EXPECT_NE(error.find("pellmor-xml.so"), std::string::npos) << error;
      EXPECT_NE(error.find(c.why), std::string::npos) << error;
      EXPECT_EQ(p.Ok("ListConnections").size(), 0u);
      const fs::path cfg = box.Dir() / "ssh_config";
      WriteFile(cfg, "Host web\n");
      EXPECT_EQ(importHosts(p, events, {"ssh-config", "导入", ""}, cfg.string(), "openFile")["result"]["added"], 1);
    }
    EXPECT_EQ(p.Quit(), 0);
  }
}

}  // namespace
}  // namespace apitest

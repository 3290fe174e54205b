// Module backups over the bridge, as the page drives them: the call waits in the shell's save or
// open dialog, the page answers it with ShellAnswerDialog(id, path).
#include <sys/stat.h>

#include <regex>

#include "api/harness.h"

namespace apitest {
namespace {

const json kPbakFilter = {{"displayName", "Pellmor加密备份"}, {"pattern", "*.pbak"}};

// Runs method(module, password) up to its dialog, hands the dialog to check, answers it with
// path; the call's answer.
template <class Check>
json throughDialog(Process& p, EventStream& events, const std::string& method, const std::string& module,
                   const std::string& password, const std::string& path, Check check) {
  PendingCall call(p, method, {module, password});
  auto ev = events.Next("shell:dialog");
  if (!ev) {
    ADD_FAILURE() << method << ": no shell:dialog event";
    return json();
  }
  check((*ev)[0]);
  EXPECT_TRUE(p.Ok("ShellAnswerDialog", {(*ev)[0]["id"], path}).is_null());
  return call.Answer();
}

json exportTo(Process& p, EventStream& events, const std::string& module, const std::string& path) {
  return throughDialog(p, events, "ExportModuleBackup", module, "pass-1", path, [](const json&) {});
}

json importFrom(Process& p, EventStream& events, const std::string& module, const std::string& password,
                const std::string& path) {
  return throughDialog(p, events, "ImportModuleBackup", module, password, path, [](const json&) {});
}

TEST(Backup, ExportAndImportThroughTheDialogs) {
  Sandbox box;
  Process p(box);
  EventStream events(p);
  p.Ok("SaveNote", {{{"id", 0}, {"name", "plan"}, {"content", "<p>x</p>"}, {"groupName", "Work"}}});

  json answer = throughDialog(
      p, events, "ExportModuleBackup", "notes", " pass-1 ", (box.Dir() / "backup").string(), [](const json& d) {
        EXPECT_EQ(d["kind"], "saveFile");
        EXPECT_EQ(d["title"], "导出记事本加密备份");
        EXPECT_TRUE(
            std::regex_match(d["defaultName"].get<std::string>(), std::regex("Pellmor-记事本-\\d{8}-\\d{4}\\.pbak")))
            << d["defaultName"];
        EXPECT_EQ(d["filters"], json::array({kPbakFilter}));
      });
  const fs::path file = box.Dir() / "backup.pbak";
  ASSERT_EQ(answer["result"], file.string()) << answer.dump();
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);

  // An upper-case extension gets no second one; a cancelled dialog writes nothing.
  EXPECT_EQ(exportTo(p, events, "notes", (box.Dir() / "Two.PBAK").string())["result"],
            (box.Dir() / "Two.PBAK").string());
  EXPECT_EQ(exportTo(p, events, "notes", "")["result"], "");

  p.Ok("SaveNote", {{{"id", 0}, {"name", "later"}}});
  answer = throughDialog(p, events, "ImportModuleBackup", "note", "pass-1", file.string(), [](const json& d) {
    EXPECT_EQ(d["kind"], "openFile");
    EXPECT_EQ(d["title"], "导入记事本备份（将替换本模块全部数据）");
    EXPECT_EQ(d["filters"], json::array({kPbakFilter, {{"displayName", "所有文件"}, {"pattern", "*.*"}}}));
  });
  EXPECT_EQ(answer["result"], "已导入 记事本：1 条（本模块原有数据已替换）") << answer.dump();
  json notes = p.Ok("ListNotes");
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0]["name"], "plan");

  EXPECT_EQ(importFrom(p, events, "notes", "wrong", file.string())["error"], "备份口令错误或文件已损坏");
  EXPECT_EQ(importFrom(p, events, "bookmarks", "pass-1", file.string())["error"],
            "备份模块不匹配：文件是「记事本」，当前是「书签」");
  EXPECT_EQ(importFrom(p, events, "notes", "pass-1", "")["result"], "");
  EXPECT_EQ(p.Ok("ListNotes").size(), 1u);

  EXPECT_EQ(p.Err("ExportModuleBackup", {"notes", "  "}), "请设置备份口令");
  EXPECT_EQ(p.Err("ExportModuleBackup", {"tools", "pass-1"}), "不支持的备份模块: tools");
}

TEST(Backup, LauncherImportAnnouncesTheChange) {
  Sandbox box;
  Process p(box);
  EventStream events(p);
  p.Ok("SaveLauncherItem", {{{"id", 0}, {"title", "ls"}, {"path", "/bin/ls"}}});
  const fs::path file = box.Dir() / "launcher.pbak";
  ASSERT_EQ(exportTo(p, events, "launcher", file.string())["result"], file.string());
  p.Ok("SaveLauncherItem", {{{"id", 0}, {"title", "extra"}}});
  const int64_t rev = p.Ok("GetLauncherSyncRev").get<int64_t>();
  EXPECT_EQ(importFrom(p, events, "launcher", "pass-1", file.string())["result"],
            "已导入 启动器：1 条（本模块原有数据已替换）");
  EXPECT_GT(p.Ok("GetLauncherSyncRev").get<int64_t>(), rev);
  EXPECT_EQ(p.Ok("ListLauncherItems", {0}).size(), 1u);
}

TEST(Backup, LockedProgramRefusesBackups) {
  Sandbox box;
  Process p(box);
  json settings = p.Ok("GetSettings");
  settings["appPassword"] = "lock-me-1";
  ASSERT_TRUE(p.Ok("SaveSettings", {settings}).is_null());
  ASSERT_TRUE(p.Ok("Lock").is_null());
  EXPECT_EQ(p.Err("ExportModuleBackup", {"notes", "pass-1"}), "请先输入程序密码解锁");
  EXPECT_EQ(p.Err("ImportModuleBackup", {"notes", "pass-1"}), "请先输入程序密码解锁");
}

}  // namespace
}  // namespace apitest

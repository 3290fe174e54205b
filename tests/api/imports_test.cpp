// Bookmark and password imports over the bridge, as the page drives them: the call waits in the
// shell's open-file dialog, the page reads "shell:dialog" from the event stream and answers with
// ShellAnswerDialog(id, path).
#include <sys/stat.h>

#include "api/harness.h"
#include "store/sqlite.h"

namespace apitest {
namespace {

constexpr const char* kBookmarks = R"(<!DOCTYPE NETSCAPE-Bookmark-file-1>
<DL><p>
  <DT><A HREF="https://top.example/">Top</A>
  <DT><H3>B</H3>
  <DL><p>
    <DT><H3>A</H3>
    <DL><p>
      <DT><A HREF="https://inner.example/">Inner</A>
    </DL><p>
  </DL><p>
</DL>
)";

// Runs method up to its dialog, checks the dialog, answers it with path; the call's answer.
json importThroughDialog(Process& p, EventStream& events, const std::string& method, const std::string& path,
                         const json& wantTitle, const json& wantFilters) {
  PendingCall call(p, method);
  auto ev = events.Next("shell:dialog");
  if (!ev) {
    ADD_FAILURE() << method << ": no shell:dialog event";
    return json();
  }
  const json& d = (*ev)[0];
  EXPECT_EQ(d["kind"], "openFile");
  EXPECT_EQ(d["title"], wantTitle);
  EXPECT_EQ(d["defaultName"], "");
  EXPECT_EQ(d["filters"], wantFilters);
  EXPECT_TRUE(p.Ok("ShellAnswerDialog", {d["id"], path}).is_null());
  return call.Answer();
}

const json kBookmarkFilters = json::array(
    {{{"displayName", "HTML 书签"}, {"pattern", "*.html;*.htm"}}, {{"displayName", "所有文件"}, {"pattern", "*.*"}}});
const json kPasswordFilters = json::array(
    {{{"displayName", "CSV 密码"}, {"pattern", "*.csv"}}, {{"displayName", "所有文件"}, {"pattern", "*.*"}}});
constexpr const char* kBookmarkTitle = "导入浏览器收藏夹（HTML）";
constexpr const char* kPasswordTitle = "导入密码 CSV（Chrome / WebBrowserPassView）";

TEST(Imports, BookmarkFileThroughTheDialogAndCancel) {
  Sandbox box;
  Process p(box);
  EventStream events(p);
  const fs::path file = box.Dir() / "bookmarks.html";
  WriteFile(file, kBookmarks);

  json r = importThroughDialog(p, events, "ImportBookmarksFile", file.string(), kBookmarkTitle, kBookmarkFilters);
  EXPECT_EQ(r, (json{{"ok", true}, {"result", "已导入 2 条网页收藏（按完整文件夹路径分类）"}}));
  json list = p.Ok("ListBookmarks");
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["groupName"], "B / A");
  EXPECT_EQ(list[0]["url"], "https://inner.example/");
  EXPECT_EQ(list[0]["remark"], "导入");
  EXPECT_EQ(list[1]["groupName"], "默认");
  EXPECT_EQ(p.Ok("ListFeatureGroups", {"bookmarks"}), json::array({"默认", "B / A"}));

  // Cancel: an empty result, no error, nothing imported.
  r = importThroughDialog(p, events, "ImportBookmarksFile", "", kBookmarkTitle, kBookmarkFilters);
  EXPECT_EQ(r, (json{{"ok", true}, {"result", ""}}));
  EXPECT_EQ(p.Ok("ListBookmarks").size(), 2u);
}

TEST(Imports, PasswordFileThroughTheDialogAndFileErrors) {
  Sandbox box;
  Process p(box);
  EventStream events(p);
  const fs::path csv = box.Dir() / "passwords.csv";
  WriteFile(csv, "name,url,username,password,note\nmail,https://mail.example/,ann,pw-1,\n,,,,empty\n");

  json r = importThroughDialog(p, events, "ImportPasswordsFile", csv.string(), kPasswordTitle, kPasswordFilters);
  EXPECT_EQ(r, (json{{"ok", true}, {"result", "已导入 1 条密码"}}));
  json list = p.Ok("ListWebPasswords");
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["password"], "pw-1");
  EXPECT_EQ(list[0]["groupName"], "导入");
  EXPECT_EQ(list[0]["remark"], "360导入");

  // A file that yields nothing says so instead of "已导入 0 条密码".
  WriteFile(csv, "name,url,username,password\n,,,\n");
  r = importThroughDialog(p, events, "ImportPasswordsFile", csv.string(), kPasswordTitle, kPasswordFilters);
  EXPECT_EQ(r["ok"], false) << r.dump();
  EXPECT_EQ(r.value("error", "").find("文件中没有可导入的密码"), 0u) << r.dump();

  // A missing file, a folder, an oversized (sparse) file, an endless device and a FIFO nobody
  // writes to are refused at once, without a crash.
  const fs::path big = box.Dir() / "big.csv";
  { std::ofstream out(big, std::ios::binary); }
  fs::resize_file(big, (std::uintmax_t{64} << 20) + 1);
  const fs::path fifo = box.Dir() / "fifo.csv";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    fs::path path;
    std::string error;
  };
  for (const Case& c : {Case{box.Dir() / "missing.csv", "无法打开 "}, Case{box.Dir(), "请选择一个文件而不是文件夹："},
                        Case{big, "文件过大（超过 64 MB），无法导入"}, Case{"/dev/zero", "只能导入普通文件：/dev/zero"},
                        Case{fifo, "只能导入普通文件："}}) {
    SCOPED_TRACE(c.path.string());
    r = importThroughDialog(p, events, "ImportPasswordsFile", c.path.string(), kPasswordTitle, kPasswordFilters);
    EXPECT_EQ(r["ok"], false);
    EXPECT_EQ(r.value("error", "").find(c.error), 0u) << r.dump();
  }
  EXPECT_EQ(p.Ok("ListWebPasswords").size(), 1u);
}

TEST(Imports, FailingRecordReportsHowManyWereImported) {
  Sandbox box;
  Process p(box);
  EventStream events(p);
  {
    // A real fault of the store: the third bookmark's insert is refused.
    auto c = store::sqlite::Connection::Open(box.Store().string());
    ASSERT_TRUE(c.has_value());
    ASSERT_TRUE(c->Exec("CREATE TRIGGER refuse BEFORE INSERT ON bookmarks WHEN NEW.url LIKE '%fail%' "
                        "BEGIN SELECT RAISE(ABORT, 'disk says no'); END")
                    .has_value());
  }
  const fs::path file = box.Dir() / "b.html";
  WriteFile(file,
            "<DL><DT><A HREF=\"https://1.example/\">1</A><DT><A HREF=\"https://fail.example/\">2</A>"
            "<DT><A HREF=\"https://3.example/\">3</A></DL>");
  json r = importThroughDialog(p, events, "ImportBookmarksFile", file.string(), kBookmarkTitle, kBookmarkFilters);
  EXPECT_EQ(r, (json{{"ok", false}, {"error", "disk says no（出错前已导入 1 条）"}}));
  json list = p.Ok("ListBookmarks");
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["url"], "https://1.example/");
}

TEST(Imports, LockComesFirstAndAgainAfterTheDialog) {
  Sandbox box;
  Process p(box);
  EventStream events(p);
  json settings = p.Ok("GetSettings");
  settings["appPassword"] = "lock-me-1";
  ASSERT_TRUE(p.Ok("SaveSettings", {settings}).is_null());
  const fs::path file = box.Dir() / "bookmarks.html";
  WriteFile(file, kBookmarks);

  // Locked: refused before any dialog is shown.
  ASSERT_TRUE(p.Ok("Lock").is_null());
  EXPECT_EQ(p.Err("ImportBookmarksFile"), kLocked);
  EXPECT_EQ(p.Err("ImportPasswordsFile"), kLocked);
  EXPECT_FALSE(events.Next("shell:dialog", std::chrono::seconds(1)).has_value());

  // Locked while the dialog was open: nothing is imported.
  ASSERT_TRUE(p.Ok("Unlock", {"lock-me-1"}).is_null());
  PendingCall call(p, "ImportBookmarksFile");
  auto ev = events.Next("shell:dialog");
  ASSERT_TRUE(ev.has_value());
  ASSERT_TRUE(p.Ok("Lock").is_null());
  EXPECT_TRUE(p.Ok("ShellAnswerDialog", {(*ev)[0]["id"], file.string()}).is_null());
  EXPECT_EQ(call.Answer(), (json{{"ok", false}, {"error", kLocked}}));
  ASSERT_TRUE(p.Ok("Unlock", {"lock-me-1"}).is_null());
  EXPECT_TRUE(p.Ok("ListBookmarks").empty());
}

}  // namespace
}  // namespace apitest

// Bookmark and password imports and the seeded example commands, on real store files.
#include "store/imports.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/builtin_commands.h"
#include "store/crypto.h"
#include "store/groups.h"
#include "store/settings.h"
#include "store/sqlite.h"
#include "store/vault.h"
#include "unit/store/store_fixture.h"

namespace store {
namespace {

// Unlike the groups tests, this fixture keeps the seeded commands, because SeedTest builds on it
// and checks them.
class ImportsTest : public testing::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    Open();
  }
  std::vector<Bookmark> bookmarks() { return ListBookmarks(*db_).value(); }
  // Passwords arrive here in clear text, while the table holds them sealed; a test of the stored
  // form has to query web_passwords itself.
  std::vector<WebPassword> passwords() { return ListWebPasswords(*db_).value(); }
  std::vector<std::string> groups(const std::string& kind) { return ListFeatureGroups(*db_, kind).value(); }
};

// The pointer leads into the caller's list, so keep that list in a variable while using it. An
// address that is not found gives nullptr.
const Bookmark* byURL(const std::vector<Bookmark>& list, const std::string& url) {
  for (const auto& b : list)
    if (b.URL == url) return &b;
  return nullptr;
}

// ---- Bookmarks ----

constexpr const char* kBookmarkFile = R"(<!DOCTYPE NETSCAPE-Bookmark-file-1>
<META HTTP-EQUIV="Content-Type" CONTENT="text/html; charset=UTF-8">
<TITLE>Bookmarks</TITLE>
<DL><p>
  <DT><A HREF="https://top.example/">Top &amp; more</A>
  <DT><H3 ADD_DATE="1">B</H3>
  <DL><p>
    <DT><H3>A</H3>
    <DL><p>
      <DT><A HREF="https://inner.example/" ICON="data:image/png;base64,AAAA">Inner</A>
      <DT><a href='javascript:alert(1)'>script</a>
      <DT><A HREF="Place:folder=1">places</A>
    </DL><p>
    <DT><A HREF="https://b-only.example/"></A>
  </DL><p>
</DL><p>
</DL>
<DT><A HREF="https://after.example/">After a stray list end</A>
)";

TEST_F(ImportsTest, BookmarkFileSavesEachLinkUnderItsFolderPath) {
  auto r = ImportBookmarksHTML(*db_, kBookmarkFile);
  ASSERT_TRUE(r.status.has_value()) << r.status.error().message;
  // The file has six links. The javascript: and Place: ones are left out, the latter despite its
  // capital letter.
  EXPECT_EQ(r.saved, 4);

  auto list = bookmarks();
  ASSERT_EQ(list.size(), 4u);
  const Bookmark* inner = byURL(list, "https://inner.example/");
  ASSERT_NE(inner, nullptr);
  // Folder names are joined from the outside in, so a link in A inside B belongs to "B / A" as one
  // flat group name.
  EXPECT_EQ(inner->GroupName, "B / A");
  EXPECT_EQ(inner->Title, "Inner");
  EXPECT_EQ(inner->Remark, "导入");
  EXPECT_EQ(byURL(list, "https://top.example/")->GroupName, "默认");
  EXPECT_EQ(byURL(list, "https://top.example/")->Title, "Top & more");
  // This link follows the end of A's list, so the path must have gone back to B. Its text is
  // empty, and the address serves as title.
  EXPECT_EQ(byURL(list, "https://b-only.example/")->GroupName, "B");
  EXPECT_EQ(byURL(list, "https://b-only.example/")->Title, "https://b-only.example/");
  // The file closes one list more than it opened. The path is empty by then and must stay so,
  // which puts the link in 默认.
  EXPECT_EQ(byURL(list, "https://after.example/")->GroupName, "默认");
  // Groups stand in the order in which their first link was saved: the link in A comes before the
  // one directly in B.
  EXPECT_EQ(groups("bookmarks"), (std::vector<std::string>{"默认", "B / A", "B"}));

  // Not compared with what is there: a second import doubles the records.
  auto again = ImportBookmarksHTML(*db_, kBookmarkFile);
  EXPECT_TRUE(again.status.has_value());
  EXPECT_EQ(again.saved, 4);
  EXPECT_EQ(bookmarks().size(), 8u);
}

TEST_F(ImportsTest, FilesWithoutRecordsImportNothingWithoutError) {
  // A folder without links counts as no record, and text without any markup is not an error
  // either.
  for (const char* html : {"", "<DL><p><DT><H3>Empty</H3><DL><p></DL></DL>", "\xEF\xBB\xBF not html at all"}) {
    auto r = ImportBookmarksHTML(*db_, html);
    EXPECT_TRUE(r.status.has_value());
    EXPECT_EQ(r.saved, 0);
  }
  // Lines whose cells hold only spaces, tabs or nothing are skipped and not counted.
  for (const char* csv : {"", "url,username,password\n", "url,username,password\n,,\n  ,\t, \n", "\n\n"}) {
    auto r = ImportPasswordsCSV(*db_, csv);
    EXPECT_TRUE(r.status.has_value());
    EXPECT_EQ(r.saved, 0) << csv;
  }
  EXPECT_TRUE(bookmarks().empty());
  EXPECT_TRUE(passwords().empty());
}

// ---- Passwords ----

struct PasswordCase {
  const char* what;
  std::string file;
  std::vector<std::vector<std::string>> want;  // title, url, username, password (in list order)
};

// Columns are found by their header names, which have several spellings: "origin_url", "user name"
// and "passwd" work like url, username and password, and so do the Chinese ones. Without a known
// header the first line is already a record, read as title, address, user name, password.
TEST_F(ImportsTest, PasswordCsvVariants) {
  // Saving a password that is not empty needs the data key to seal it, so a key must be held
  // before the first import.
  ASSERT_TRUE(SetDataKeyBytes(std::string(32, 'k')).has_value());
  // A missing title is filled from the address and, failing that, from the user name, as with
  // carol. The row "empty" has only a name and a note, which is not enough for a record. Expected
  // rows follow list order: the nameless site is second in its file but first here. The GBK text
  // is split before the 1 because a hex escape would otherwise take that digit in.
  const PasswordCase cases[] = {
      {"chrome export",
       "name,url,username,password,note\n"
       "site,https://site.example/login,ann,pw1,n\n"
       ",https://nameless.example/,,pw2,\n"
       "empty,,,,only a note\n",
       {{"https://nameless.example/", "https://nameless.example/", "", "pw2"},
        {"site", "https://site.example/login", "ann", "pw1"}}},
      {"headerless", "a,b,c,d\n", {{"a", "b", "c", "d"}}},
      {"gbk with chinese header",
       // "网址,用户名,密码" CRLF "https://a.cn,张三,口令1" CRLF in GBK.
       "\xCD\xF8\xD6\xB7,\xD3\xC3\xBB\xA7\xC3\xFB,\xC3\xDC\xC2\xEB\r\n"
       "https://a.cn,\xD5\xC5\xC8\xFD,\xBF\xDA\xC1\xEE"
       "1\r\n",
       {{"https://a.cn", "https://a.cn", "张三", "口令1"}}},
      {"bom, quotes and user name only",
       "\xEF\xBB\xBF\"origin_url\",\"user name\",\"passwd\"\n"
       "\"https://q.example/\",\"bob, jr\",\"p\"\"q\"\n"
       ",carol,\n",
       {{"carol", "", "carol", ""}, {"https://q.example/", "https://q.example/", "bob, jr", "p\"q"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Exec("DELETE FROM web_passwords");
    auto r = ImportPasswordsCSV(*db_, c.file);
    ASSERT_TRUE(r.status.has_value()) << r.status.error().message;
    // Skipped rows must not be counted: the first case has three data rows and saves 2.
    EXPECT_EQ(r.saved, static_cast<int64_t>(c.want.size()));
    auto list = passwords();
    ASSERT_EQ(list.size(), c.want.size());
    for (size_t i = 0; i < list.size(); ++i) {
      EXPECT_EQ((std::vector<std::string>{list[i].Title, list[i].URL, list[i].Username, list[i].Password}), c.want[i]);
      // The file names no folders, so every record goes into one fixed group.
      EXPECT_EQ(list[i].GroupName, "导入");
      EXPECT_EQ(list[i].Remark, "360导入");
    }
  }
  // Stored sealed, never in clear.
  EXPECT_EQ(Int("SELECT COUNT(*) FROM web_passwords WHERE password <> '' AND password NOT LIKE 'TG1:%'"), 0);
  // The loop clears the records but not the groups, so four imports into 导入 must still leave a
  // single row for it.
  EXPECT_EQ(groups("passwords"), (std::vector<std::string>{"默认", "导入"}));
}

// ---- A failing record ----

TEST_F(ImportsTest, PasswordThatCannotBeSealedStopsTheImportAndKeepsTheRecordsBefore) {
  // No data key held: empty passwords still save, the first real one cannot be sealed.
  ClearDataKey();
  // Record four has an empty password and could be saved without a key. That it is missing
  // afterwards shows that the import stops at the first failure and does not skip over it.
  auto r = ImportPasswordsCSV(*db_,
                              "name,url,username,password\n"
                              "one,https://1.example/,u1,\n"
                              "two,https://2.example/,u2,\n"
                              "three,https://3.example/,u3,secret\n"
                              "four,https://4.example/,u4,\n");
  ASSERT_FALSE(r.status.has_value());
  EXPECT_EQ(r.status.error().message, "数据密钥未就绪：请先解锁程序密码");
  // The result carries the count beside the error, so a caller can tell how much of a failed
  // import was kept.
  EXPECT_EQ(r.saved, 2);

  // Committed: still there after a restart, and nothing of the failing record or after it.
  Reopen();
  auto list = passwords();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].Title, "one");
  EXPECT_EQ(list[1].Title, "two");
}

TEST_F(ImportsTest, FailingBookmarkSaveLeavesNoTraceOfItselfAndKeepsEarlierOnes) {
  // The refused link is the first one in Bad, so the group Bad would be new with that very save.
  // The fourth link is harmless but comes after the failure.
  constexpr const char* kFile = R"(<DL><p>
<DT><H3>Good</H3><DL><p>
  <DT><A HREF="https://1.example/">one</A>
  <DT><A HREF="https://2.example/">two</A>
</DL><p>
<DT><H3>Bad</H3><DL><p>
  <DT><A HREF="https://fail.example/">three</A>
  <DT><A HREF="https://4.example/">four</A>
</DL><p>
</DL>)";
  struct Fault {
    const char* raise;
    int64_t saved;  // what stays
  };
  // ABORT undoes the failing statement only; ROLLBACK ends the whole transaction, so nothing of
  // this import stays and the count must say so.
  for (const Fault& f : {Fault{"ABORT", 2}, Fault{"ROLLBACK", 0}}) {
    SCOPED_TRACE(f.raise);
    // Each round starts without bookmarks or custom groups; only the 默认 row stays. This also
    // removes the bookmark x that the round before saved at its end.
    Exec("DELETE FROM bookmarks; DELETE FROM feature_groups WHERE kind = 'bookmarks' AND name <> '默认'");
    // A TEMP trigger is seen only by the connection that created it, so the test relies on the
    // import running on that same connection. It refuses an address containing "fail" before the
    // row is written.
    Exec(std::string("CREATE TEMP TRIGGER refuse BEFORE INSERT ON bookmarks WHEN NEW.url LIKE '%fail%' "
                     "BEGIN SELECT RAISE(") +
         f.raise + ", 'disk says no'); END");
    auto r = ImportBookmarksHTML(*db_, kFile);
    // Dropped before the checks, so that a failed ASSERT does not leave the trigger behind.
    Exec("DROP TRIGGER refuse");
    ASSERT_FALSE(r.status.has_value());
    EXPECT_EQ(r.status.error().message, "disk says no");
    EXPECT_EQ(r.saved, f.saved);
    // The reported count must agree with the table in both rounds: 2 rows after ABORT, none after
    // ROLLBACK.
    EXPECT_EQ(static_cast<int64_t>(bookmarks().size()), f.saved);
    // The failing record's new group went with it.
    EXPECT_EQ(Int("SELECT COUNT(*) FROM feature_groups WHERE kind = 'bookmarks' AND name = 'Bad'"), 0);
    // No transaction is left open on the connection.
    Exec("BEGIN; COMMIT");
    // An ordinary save must work again right after the failed import.
    EXPECT_TRUE(SaveBookmark(*db_, Bookmark{0, "x", "https://x.example/", "", "", ""}).has_value());
  }
  Reopen();
  EXPECT_EQ(bookmarks().size(), 1u) << "the ROLLBACK round keeps only the bookmark saved after it";
}

// ---- Large inputs ----

TEST_F(ImportsTest, CsvWithTenThousandColumns) {
  ASSERT_TRUE(SetDataKeyBytes(std::string(32, 'k')).has_value());
  constexpr int kCols = 10000;
  // Header: filler columns, then url, username, password at the very end.
  std::string file;
  // The fillers are col0 to col9996, none of them a known header name, so the three real columns
  // are only found if the header is read to its end.
  for (int i = 0; i < kCols - 3; ++i) file += "col" + std::to_string(i) + ",";
  file += "url,username,password\n";
  for (int row = 0; row < 3; ++row) {
    for (int i = 0; i < kCols - 3; ++i) file += "x,";
    file +=
        "https://" + std::to_string(row) + ".example/,user" + std::to_string(row) + ",pw" + std::to_string(row) + "\n";
  }
  // A short record: the mapped columns do not exist in it, so it has nothing and is skipped.
  file += "short,row\n";
  auto r = ImportPasswordsCSV(*db_, file);
  ASSERT_TRUE(r.status.has_value()) << r.status.error().message;
  EXPECT_EQ(r.saved, 3);
  auto list = passwords();
  ASSERT_EQ(list.size(), 3u);
  // This header has no name column, so titles come from the addresses, and row 2 is the third in
  // the list.
  EXPECT_EQ(list[2].URL, "https://2.example/");
  EXPECT_EQ(list[2].Username, "user2");
  EXPECT_EQ(list[2].Password, "pw2");

  // Headerless and 10,000 wide: the first four columns count.
  Exec("DELETE FROM web_passwords");
  // None of these words is a known header name, so the line counts as a record: title n, address
  // u, user alice. The loop starts at 4 because four columns are written already.
  std::string wide = "n,u,alice,secret";
  for (int i = 4; i < kCols; ++i) wide += ",z";
  r = ImportPasswordsCSV(*db_, wide);
  ASSERT_TRUE(r.status.has_value());
  EXPECT_EQ(r.saved, 1);
  EXPECT_EQ(passwords().at(0).Password, "secret");
}

TEST_F(ImportsTest, FiftyMegabyteBookmarkFileImportsEveryLink) {
  // Browser exports grow large through the icons they embed in each link.
  constexpr int kLinks = 10000;
  // With its prefix the icon takes 5,222 bytes, so 10,000 of them make 52,220,000. The tags and
  // numbers around them lift the file over 50 MiB, which is 52,428,800 bytes.
  const std::string icon = "data:image/png;base64," + std::string(5200, 'A');
  std::string file = "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<DL><p>\n<DT><H3>Big</H3>\n<DL><p>\n";
  // Room for the whole text at once, so that it is not copied again and again while it grows.
  file.reserve(size_t{52} << 20);
  for (int i = 0; i < kLinks; ++i)
    file += "<DT><A HREF=\"https://e.example/" + std::to_string(i) + "\" ICON=\"" + icon + "\">link " +
            std::to_string(i) + "</A>\n";
  file += "</DL><p>\n</DL>\n";
  // Guards the test itself: a shorter icon or fewer links would otherwise quietly make the input
  // smaller than intended.
  ASSERT_GT(file.size(), size_t{50} << 20);

  auto r = ImportBookmarksHTML(*db_, file);
  ASSERT_TRUE(r.status.has_value()) << r.status.error().message;
  EXPECT_EQ(r.saved, kLinks);
  EXPECT_EQ(Int("SELECT COUNT(*) FROM bookmarks WHERE group_name = 'Big' AND remark = '导入'"), kLinks);
  EXPECT_EQ(Int("SELECT COUNT(*) FROM bookmarks WHERE title = 'link 9999' AND "
                "url = 'https://e.example/9999'"),
            1);
  // "link 9999" has 9 characters. A longer title would mean that icon data or a neighbouring link
  // had run into it.
  EXPECT_EQ(Int("SELECT MAX(length(title)) FROM bookmarks"), 9);
}

// ---- Example commands ----

class SeedTest : public ImportsTest {
 protected:
  // Gives "content|remark" for a command, joined by ";" when several rows match, so a command
  // seeded twice fails a plain comparison. No match gives an empty text.
  std::string content(const std::string& group, const std::string& name) {
    auto c = db_->Acquire();
    auto st = c->Prepare("SELECT content || '|' || remark FROM favorites WHERE group_name = ? AND name = ?");
    st->BindAll(group, name);
    std::string all;
    while (st->Step().value_or(false)) all += (all.empty() ? "" : ";") + st->Text(0);
    return all;
  }
};

TEST_F(SeedTest, FirstOpenSeedsEveryCommandOnceAndSetsTheFlag) {
  ASSERT_EQ(builtinCommandSeeds().size(), 32u);
  EXPECT_EQ(Int("SELECT COUNT(*) FROM favorites"), 32);
  // The expected text ends in "|" because a fresh seed carries an empty remark.
  for (const SeedCmd& s : builtinCommandSeeds())
    EXPECT_EQ(content(std::string(s.group), std::string(s.name)), std::string(s.content) + "|") << s.name;
  EXPECT_EQ(GetSetting(*db_, "seed_commands_v5", ""), "1");
  EXPECT_EQ(groups("commands"), (std::vector<std::string>{"默认", "Linux", "Windows", "SQL", "网络", "Docker"}));

  // Two restarts, since a seeding that ran again would show as more than 32 commands or 6 groups.
  Reopen();
  Reopen();
  EXPECT_EQ(Int("SELECT COUNT(*) FROM favorites"), 32);
  EXPECT_EQ(Int("SELECT COUNT(*) FROM feature_groups WHERE kind = 'commands'"), 6);

  // With the flag set, a deleted seed stays deleted and an edit stays.
  Exec("DELETE FROM favorites WHERE name = '磁盘空间'");
  Exec("UPDATE favorites SET content = 'free -m' WHERE name = '内存占用'");
  Reopen();
  EXPECT_EQ(Int("SELECT COUNT(*) FROM favorites"), 31);
  EXPECT_EQ(content("Linux", "内存占用"), "free -m|");
}

TEST_F(SeedTest, BeforeTheFlagSeedsAreRefreshedButUserCopiesAreLeftAlone) {
  // As a store of an earlier version: no flag, some seeds edited, one missing, old remarks.
  ASSERT_TRUE(DeleteSetting(*db_, "seed_commands_v5").has_value());
  // A remark of the user's own marks the row as theirs, so its edited content must survive the
  // refresh.
  Exec("UPDATE favorites SET content = 'df -h /home', remark = '我的' WHERE name = '磁盘空间'");
  Exec(
      "UPDATE favorites SET content = 'old', remark = '内置示例 v4' "
      "WHERE group_name = 'Docker' AND name = '镜像列表'");
  // The remark is still empty here, so the row counts as a seed and its content is put back, as it
  // is for the row with the old seed remark.
  Exec("UPDATE favorites SET content = 'stale' WHERE group_name = 'SQL' AND name = '当前库'");
  Exec("DELETE FROM favorites WHERE group_name = 'Windows' AND name = '路由表'");
  Exec(
      "INSERT INTO favorites (name, content, group_name, remark, updated_at) "
      "VALUES ('mine', 'ls', '默认', '内置示例 leftover', '')");
  Reopen();

  EXPECT_EQ(content("Linux", "磁盘空间"), "df -h /home|我的");
  EXPECT_EQ(content("Docker", "镜像列表"), "docker images|");
  EXPECT_EQ(content("SQL", "当前库"), "SELECT DATABASE();\nSELECT VERSION();|");
  EXPECT_EQ(content("Windows", "路由表"), "route print|");
  EXPECT_EQ(content("默认", "mine"), "ls|") << "every old seed remark is cleared";
  // 32 seeds, less the deleted one, plus mine, plus the deleted one made again: 33.
  EXPECT_EQ(Int("SELECT COUNT(*) FROM favorites"), 33);
  EXPECT_EQ(GetSetting(*db_, "seed_commands_v5", ""), "1");
}

TEST_F(SeedTest, FailingSeedWritesNothingAndIsTriedAgainAtTheNextStart) {
  ASSERT_TRUE(DeleteSetting(*db_, "seed_commands_v5").has_value());
  Exec("DELETE FROM favorites");
  // Only Docker rows are refused. A count of 0 afterwards shows that the seeds of the other groups
  // do not stay without them.
  Exec(
      "CREATE TRIGGER refuse_seed BEFORE INSERT ON favorites WHEN NEW.group_name = 'Docker' "
      "BEGIN SELECT RAISE(ABORT, 'no room'); END");
  // Called directly, so that the test can look at the error.
  auto s = db_->seedBuiltInCommands();
  ASSERT_FALSE(s.has_value());
  EXPECT_EQ(s.error().message, "no room");
  EXPECT_EQ(Int("SELECT COUNT(*) FROM favorites"), 0);
  EXPECT_EQ(GetSetting(*db_, "seed_commands_v5", "<none>"), "<none>");

  Exec("DROP TRIGGER refuse_seed");
  Reopen();
  EXPECT_EQ(Int("SELECT COUNT(*) FROM favorites"), 32);
}

}  // namespace
}  // namespace store

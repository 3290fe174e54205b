// The vault's record families and single-item exports on real store files.
#include "store/vault.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "store/crypto.h"
#include "store/groups.h"
#include "store/sqlite.h"
#include "unit/store/store_fixture.h"

namespace store {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The eight-byte PNG signature as Base64.
constexpr const char* kPngBase64 = "iVBORw0KGgo=";  // 89 50 4E 47 0D 0A 1A 0A
// The length is passed explicitly, so the string is exactly the eight signature bytes and does not
// depend on a terminating null.
const std::string kPngBytes("\x89PNG\r\n\x1a\n", 8);

using testing::ReadFile;

// A real store file in a fresh folder, with a known data key held.
class VaultTest : public testing::StoreTest {
 protected:
  // A fatal failure in here keeps the test body from running, so the tests can rely on an open
  // store and a held key. Tests that need another state change the key or clear it themselves.
  void SetUp() override {
    StoreTest::SetUp();
    Open();
    ASSERT_TRUE(SetDataKeyBytes(std::string(32, 'k')).has_value());
    // Start from an empty vault: the example commands seeded at the first open go.
    DropSeededCommands();
  }
  // Gives the group names in the order the store lists them. Fatal assertions cannot be used in a
  // function that returns a value, so a failed read is recorded and an empty list returned, and
  // the caller's comparison then fails without touching a missing value.
  std::vector<std::string> groups(const std::string& kind) {
    auto g = ListFeatureGroups(*db_, kind);
    EXPECT_TRUE(g.has_value());
    return g ? *g : std::vector<std::string>{};
  }
  // Builds the path without creating it, so a test can also check that the folder is absent.
  // Pictures go under 图片 and notes under 记事本.
  fs::path exportDir(const std::string& sub) const { return dir_ / "导出" / sub; }
};

// An empty table is a successful, empty list, while reading one id without a row is an error whose
// message names the kind of record.
TEST_F(VaultTest, EmptyStoreListsEmptyAndMissingIdsAreNotFound) {
  EXPECT_TRUE(ListFavorites(*db_).value().empty());
  EXPECT_TRUE(ListNotes(*db_).value().empty());
  EXPECT_TRUE(ListBookmarks(*db_).value().empty());
  EXPECT_TRUE(ListWebPasswords(*db_).value().empty());
  EXPECT_TRUE(ListGalleryImages(*db_).value().empty());
  EXPECT_TRUE(ListGalleryImagesFull(*db_).value().empty());

  EXPECT_EQ(GetFavorite(*db_, 42).error().message, "命令不存在");
  EXPECT_EQ(GetNote(*db_, 42).error().message, "记事本不存在");
  EXPECT_EQ(GetBookmark(*db_, 42).error().message, "书签不存在");
  EXPECT_EQ(GetWebPassword(*db_, 42).error().message, "网页密码不存在");
  EXPECT_EQ(GetGalleryImage(*db_, 42).error().message, "图片不存在");

  // An edit of a record deleted meanwhile is not reported as saved, and creates nothing.
  EXPECT_EQ(SaveNote(*db_, Note{42, "n", "", "", "", "", ""}).error().message, "记事本不存在");
  EXPECT_EQ(SaveBookmark(*db_, Bookmark{42, "b", "https://b", "", "", ""}).error().message, "书签不存在");
  EXPECT_EQ(SaveWebPassword(*db_, WebPassword{42, "w", "", "u", "", "", "", ""}).error().message, "网页密码不存在");
  EXPECT_EQ(SaveGalleryImage(*db_, GalleryImage{42, "g", "", "", "image/png", "", "", ""}).error().message,
            "图片不存在");
  EXPECT_TRUE(ListNotes(*db_).value().empty());
  EXPECT_TRUE(ListGalleryImages(*db_).value().empty());

  // Deleting a missing record succeeds, unlike reading or saving one: the wanted end state is
  // already there.
  EXPECT_TRUE(DeleteFavorite(*db_, 42).has_value());
  EXPECT_TRUE(DeleteNote(*db_, 42).has_value());
  EXPECT_TRUE(DeleteBookmark(*db_, 42).has_value());
  EXPECT_TRUE(DeleteWebPassword(*db_, 42).has_value());
  EXPECT_TRUE(DeleteGalleryImage(*db_, 42).has_value());
}

TEST_F(VaultTest, FavoriteSaveUpdateListDeleteAndGroups) {
  // Id 0 asks for a new row. The update time given here must be ignored, because saving stamps its
  // own; the check on "stale" further down relies on it.
  auto a = SaveFavorite(*db_, Favorite{0, "tail", "tail -f x.log", "Ops", "r", "stale"});
  auto b = SaveFavorite(*db_, Favorite{0, "df", "df -h", "", "", ""});
  auto c = SaveFavorite(*db_, Favorite{0, "cat", "cat y", "Ops", "", ""});
  ASSERT_TRUE(a && b && c);
  EXPECT_NE(*a, *b);

  auto list = ListFavorites(*db_).value();
  ASSERT_EQ(list.size(), 3u);
  // Ordered by group then name.
  EXPECT_EQ(list[0].Name, "cat");
  // Group names compare by their bytes here: "Ops" starts with 0x4F and 默认 with 0xE9 in UTF-8, so
  // the default group's record comes last.
  EXPECT_EQ(list[1].Name, "tail");
  EXPECT_EQ(list[2].Name, "df");
  EXPECT_EQ(list[2].GroupName, "默认");
  EXPECT_NE(list[1].UpdatedAt, "stale");
  // The stamp has the form "2020-01-01 00:00:00", which is 19 characters.
  EXPECT_EQ(list[1].UpdatedAt.size(), 19u);
  // Saving a record also registers its group. This list puts the default group first, although its
  // records sort after those of "Ops".
  EXPECT_EQ(groups("commands"), (std::vector<std::string>{"默认", "Ops"}));

  // Update keeps the id; an id without a row answers that id and changes nothing.
  EXPECT_EQ(SaveFavorite(*db_, Favorite{*a, "tail2", "tail -n 5 x", "Dev", "", ""}).value(), *a);
  auto got = GetFavorite(*db_, *a).value();
  EXPECT_EQ(got.Name, "tail2");
  EXPECT_EQ(got.GroupName, "Dev");
  // A non-zero id without a row is an error, not an insert, so the count stays at the three
  // records saved above.
  EXPECT_EQ(SaveFavorite(*db_, Favorite{9999, "ghost", "", "", "", ""}).error().message, "命令不存在");
  EXPECT_EQ(Int("SELECT COUNT(*) FROM favorites"), 3);

  ASSERT_TRUE(DeleteFavorite(*db_, *b).has_value());
  EXPECT_EQ(ListFavorites(*db_).value().size(), 2u);
}

TEST_F(VaultTest, EmptyStoredGroupReadsAsDefault) {
  // Written straight to the table, past the save function, so the default name has to come from
  // the read.
  Exec("INSERT INTO bookmarks (title, url, group_name, updated_at) VALUES ('t', 'https://a', '', 'x')");
  EXPECT_EQ(ListBookmarks(*db_).value().at(0).GroupName, "默认");
}

TEST_F(VaultTest, NoteColoursNormalisedOnSaveAndRead) {
  // Colours are trimmed and lower-cased, then matched against a known set: "Blue " becomes "blue",
  // while "pink" is not in the set and becomes "gray", as an empty value does.
  const std::pair<std::string, std::string> cases[] = {
      {"Blue ", "blue"}, {"pink", "gray"}, {" TEAL", "teal"}, {"", "gray"}, {"purple", "purple"}};
  for (const auto& [in, want] : cases) {
    auto id = SaveNote(*db_, Note{0, "n", "<p>x</p>", "", in, "", ""});
    ASSERT_TRUE(id.has_value());
    // Reads the raw column, since GetNote normalises too and would hide a value stored uncleaned.
    EXPECT_EQ(Text("SELECT color FROM notes WHERE id = " + std::to_string(*id)), want) << in;
    EXPECT_EQ(GetNote(*db_, *id).value().Color, want) << in;
  }
  // A value written by something else still reads as a known colour.
  Exec("UPDATE notes SET color = 'Pink'");
  auto notes = ListNotes(*db_);
  ASSERT_TRUE(notes.has_value());
  for (const Note& n : *notes) EXPECT_EQ(n.Color, "gray");
  // Five notes saved without a group still leave a single default group.
  EXPECT_EQ(groups("notes"), (std::vector<std::string>{"默认"}));
}

TEST_F(VaultTest, EmptyTitlesTakeTheUrlOrUserName) {
  struct Case {
    // Fields are given by position: id, title, url, username, password, group, remark and update
    // time.
    WebPassword in;
    std::string title;
  };
  // The first case has both a URL and a user name and shows that the URL wins; the user name is
  // used when the URL is empty too.
  const Case cases[] = {
      {{0, "", "https://a.example", "bob", "pw", "", "", ""}, "https://a.example"},
      {{0, "", "", "bob", "pw", "", "", ""}, "bob"},
      {{0, "Mail", "https://m", "bob", "", "", "", ""}, "Mail"},
  };
  for (const Case& c : cases) {
    auto id = SaveWebPassword(*db_, c.in);
    ASSERT_TRUE(id.has_value()) << id.error().message;
    EXPECT_EQ(GetWebPassword(*db_, *id).value().Title, c.title);
  }
  auto bm = SaveBookmark(*db_, Bookmark{0, "", "https://b.example", "Web", "", ""});
  ASSERT_TRUE(bm.has_value());
  EXPECT_EQ(GetBookmark(*db_, *bm).value().Title, "https://b.example");
  EXPECT_EQ(groups("bookmarks"), (std::vector<std::string>{"默认", "Web"}));
}

TEST_F(VaultTest, WebPasswordSealedInTableAndUnreadableOneListsEmpty) {
  auto id = SaveWebPassword(*db_, WebPassword{0, "Mail", "https://m", "bob", "s3cret", "Team", "", ""});
  ASSERT_TRUE(id.has_value());
  const std::string stored = Text("SELECT password FROM web_passwords");
  // The prefix marks a sealed value. Checking the raw column matters because GetWebPassword
  // unseals it and would look the same if plain text were stored.
  EXPECT_TRUE(stored.rfind("TG1:", 0) == 0) << stored;
  EXPECT_EQ(stored.find("s3cret"), std::string::npos);
  EXPECT_EQ(GetWebPassword(*db_, *id).value().Password, "s3cret");
  EXPECT_EQ(groups("passwords"), (std::vector<std::string>{"默认", "Team"}));

  // Another key: the record still lists, its password reads as empty, no error.
  ASSERT_TRUE(SetDataKeyBytes(std::string(32, 'z')).has_value());
  auto list = ListWebPasswords(*db_);
  ASSERT_TRUE(list.has_value()) << list.error().message;
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ(list->at(0).Title, "Mail");
  EXPECT_EQ(list->at(0).Password, "");
  EXPECT_EQ(GetWebPassword(*db_, *id).value().Password, "");
  // A legacy plain value is read as it is.
  Exec("UPDATE web_passwords SET password = 'plain-old'");
  // The key held now is still the wrong one for the sealed value, so this also shows that a plain
  // value needs no key.
  EXPECT_EQ(ListWebPasswords(*db_).value().at(0).Password, "plain-old");
}

TEST_F(VaultTest, WebPasswordSaveWithoutKeyWritesNothing) {
  // Without a key the password cannot be sealed, so the save has to fail as a whole. The group is
  // checked as well, because a failed save must not leave a new, empty group behind.
  ClearDataKey();
  auto id = SaveWebPassword(*db_, WebPassword{0, "Mail", "https://m", "bob", "s3cret", "NewGroup", "", ""});
  ASSERT_FALSE(id.has_value());
  EXPECT_EQ(Int("SELECT COUNT(*) FROM web_passwords"), 0);
  EXPECT_EQ(Int("SELECT COUNT(*) FROM feature_groups WHERE name = 'NewGroup'"), 0);
}

TEST_F(VaultTest, GalleryRulesListWithoutDataAndUpdatesKeepPictures) {
  const std::string data = std::string("data:image/png;base64,") + kPngBase64;
  auto first = SaveGalleryImage(*db_, GalleryImage{0, "  ", "Pics", "", "", "", data, ""});
  ASSERT_TRUE(first.has_value());
  auto g = GetGalleryImage(*db_, *first).value();
  EXPECT_EQ(g.Name, "未命名图片");
  // The default type applies although the data begins with "data:image/png": an empty mime is not
  // filled in from the data.
  EXPECT_EQ(g.Mime, "image/jpeg");
  EXPECT_EQ(g.Thumb, data);  // an empty thumb becomes the data
  EXPECT_EQ(g.Data, data);
  EXPECT_EQ(groups("gallery"), (std::vector<std::string>{"默认", "Pics"}));

  // Update with neither thumb nor data: other columns change, the pictures stay.
  ASSERT_EQ(SaveGalleryImage(*db_, GalleryImage{*first, " cat ", "Other", "note", "image/png", "", "", ""}).value(),
            *first);
  g = GetGalleryImage(*db_, *first).value();
  EXPECT_EQ(g.Name, "cat");
  EXPECT_EQ(g.GroupName, "Other");
  EXPECT_EQ(g.Remark, "note");
  EXPECT_EQ(g.Mime, "image/png");
  EXPECT_EQ(g.Thumb, data);
  EXPECT_EQ(g.Data, data);
  // A new thumb alone replaces the thumb only.
  ASSERT_TRUE(SaveGalleryImage(*db_, GalleryImage{*first, "cat", "Other", "", "", "data:t", "", ""}).has_value());
  // Thumb and data are kept or replaced independently; an empty string in either means leave it as
  // it is.
  g = GetGalleryImage(*db_, *first).value();
  EXPECT_EQ(g.Thumb, "data:t");
  EXPECT_EQ(g.Data, data);

  // Newest first within a group, then by id.
  auto second = SaveGalleryImage(*db_, GalleryImage{0, "b", "Other", "", "", "th", "d2", ""}).value();
  // This save and the one before may carry the same time, as stamps count whole seconds. The
  // higher id then goes first, so third is expected ahead of second either way.
  auto third = SaveGalleryImage(*db_, GalleryImage{0, "c", "Other", "", "", "th", "d3", ""}).value();
  // An old stamp puts the first picture last by time and not merely by its lower id.
  Exec("UPDATE gallery_images SET updated_at = '2020-01-01 00:00:00' WHERE id = " + std::to_string(*first));
  auto list = ListGalleryImages(*db_).value();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].ID, third);
  EXPECT_EQ(list[1].ID, second);
  EXPECT_EQ(list[2].ID, *first);
  // The plain list leaves the full picture out, and its JSON has no "data" key at all instead of
  // an empty one, so a reader can tell "not loaded" from "no picture".
  for (const auto& item : list) {
    EXPECT_TRUE(item.Data.empty());
    EXPECT_FALSE(json(item).contains("data"));
  }
  auto full = ListGalleryImagesFull(*db_).value();
  ASSERT_EQ(full.size(), 3u);
  // The full list keeps the same order, so index 2 is again the first picture, now with its data.
  EXPECT_EQ(full[2].Data, data);
  EXPECT_EQ(json(full[2]).at("data"), data);
}

TEST_F(VaultTest, JsonKeysAndTolerantReading) {
  json w = WebPassword{7, "t", "u", "n", "p", "g", "r", "s"};
  // Compares whole objects, so an extra, missing or renamed key fails; the order of keys does not
  // matter.
  EXPECT_EQ(w, (json{{"id", 7},
                     {"title", "t"},
                     {"url", "u"},
                     {"username", "n"},
                     {"password", "p"},
                     {"groupName", "g"},
                     {"remark", "r"},
                     {"updatedAt", "s"}}));
  json n = Note{1, "a", "b", "g", "blue", "", ""};
  EXPECT_EQ(n.at("color"), "blue");
  EXPECT_TRUE(n.contains("updatedAt"));
  json f = Favorite{};
  // Even a default record writes its six keys, so empty values are present and not left out.
  EXPECT_EQ(f.size(), 6u);

  // Wrong types and missing keys read as zero values; a float id from the page is accepted.
  auto b = json{{"id", 3.0}, {"title", 5}, {"url", "https://x"}}.get<Bookmark>();
  EXPECT_EQ(b.ID, 3);
  EXPECT_EQ(b.Title, "");
  EXPECT_EQ(b.URL, "https://x");
  EXPECT_EQ(b.GroupName, "");
}

TEST(VaultUrl, OnlyWebAddressesAreOpened) {
  constexpr const char* kRefused = "仅支持打开 http/https 链接";
  struct Case {
    // An empty error marks an address that must be accepted, with url as the expected result.
    std::string in, url, error;
  };
  const Case cases[] = {
      {"https://example.com/a?b=c", "https://example.com/a?b=c", ""},
      {"  http://example.com  ", "http://example.com", ""},
      {"HTTPS://Example.com", "HTTPS://Example.com", ""},
      {"", "", "网址为空"},
      {"   ", "", "网址为空"},
      {"file:///etc/passwd", "", kRefused},
      {"javascript:alert(1)", "", kRefused},
      {"ftp://example.com", "", kRefused},
      {"/usr/bin/xterm", "", kRefused},
      {"C:\\Windows\\System32\\calc.exe", "", kRefused},
      {"https://", "", kRefused},
      {"http:example.com", "", kRefused},
      {"mailto:a@example.com", "", kRefused},
      {"data:text/html,x", "", kRefused},
      {"//example.com", "", kRefused},
      {"\\\\server\\share", "", kRefused},
      // Written without a scheme: a web address.
      {"example.com", "http://example.com", ""},
      {" mail.qq.com ", "http://mail.qq.com", ""},
      {"intranet:8080/login", "http://intranet:8080/login", ""},
      {"10.0.0.1:8443", "http://10.0.0.1:8443", ""},
      {"例子.cn/路径?q=1", "http://例子.cn/路径?q=1", ""},
  };
  for (const Case& c : cases) {
    auto url = OpenableURL(c.in);
    if (c.error.empty()) {
      ASSERT_TRUE(url.has_value()) << c.in;
      EXPECT_EQ(*url, c.url);
    } else {
      ASSERT_FALSE(url.has_value()) << c.in;
      EXPECT_EQ(url.error().message, c.error) << c.in;
    }
  }
}

TEST_F(VaultTest, StoredAddressesAreCheckedBeforeOpening) {
  auto safe = SaveBookmark(*db_, Bookmark{0, "ok", "https://ok.example", "", "", ""}).value();
  // Saving takes any address; the check comes when it is about to be opened. That way rows that
  // reached the table by another route are covered too.
  auto bad = SaveBookmark(*db_, Bookmark{0, "x", "file:///bin/sh", "", "", ""}).value();
  auto empty = SaveWebPassword(*db_, WebPassword{0, "t", "", "u", "", "", "", ""}).value();
  auto js = SaveWebPassword(*db_, WebPassword{0, "t", "javascript:alert(1)", "u", "", "", "", ""}).value();
  EXPECT_EQ(BookmarkURLToOpen(*db_, safe).value(), "https://ok.example");
  EXPECT_EQ(BookmarkURLToOpen(*db_, bad).error().message, "仅支持打开 http/https 链接");
  // The record is looked up first, so a missing one gives its own message and not the one for an
  // empty address.
  EXPECT_EQ(BookmarkURLToOpen(*db_, 4242).error().message, "书签不存在");
  EXPECT_EQ(WebPasswordURLToOpen(*db_, empty).error().message, "网址为空");
  EXPECT_EQ(WebPasswordURLToOpen(*db_, js).error().message, "仅支持打开 http/https 链接");
}

TEST_F(VaultTest, PictureExportsGetSafeNumberedNames) {
  const std::string data = std::string("data:image/png;base64,") + kPngBase64;
  auto id = SaveGalleryImage(*db_, GalleryImage{0, "a/b:c", "", "", "image/png", "", data, ""}).value();
  auto p1 = ExportGalleryImage(*db_, id);
  // Exporting the same picture again must not overwrite the first file, so the second gets a
  // number.
  auto p2 = ExportGalleryImage(*db_, id);
  ASSERT_TRUE(p1.has_value()) << p1.error().message;
  ASSERT_TRUE(p2.has_value()) << p2.error().message;
  EXPECT_EQ(fs::path(*p1), exportDir("图片") / "a_b_c.png");
  EXPECT_EQ(fs::path(*p2), exportDir("图片") / "a_b_c_2.png");
  EXPECT_EQ(ReadFile(*p1), kPngBytes);
  EXPECT_EQ(ReadFile(*p2), kPngBytes);
  // The mask drops special bits such as set-user-id; what remains must be exactly 0644, readable
  // by all and writable by the owner.
  EXPECT_EQ(fs::status(*p1).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);

  // Without data the thumb is exported.
  Exec("UPDATE gallery_images SET data = '', thumb = 'data:image/gif;base64,R0lGODlh'");
  auto p3 = ExportGalleryImage(*db_, id);
  ASSERT_TRUE(p3.has_value()) << p3.error().message;
  // The extension follows the exported text, a GIF, though the mime column still says image/png.
  // No number is added because taken names are counted per extension.
  EXPECT_EQ(fs::path(*p3).filename(), "a_b_c.gif");
  EXPECT_EQ(ReadFile(*p3), "GIF89a");
  EXPECT_EQ(ExportGalleryImage(*db_, 9999).error().message, "图片不存在");
}

// The declared type decides the extension and the bytes are not checked against it: "UklGRg=="
// decodes to just "RIFF" and is still saved, and bare PNG bytes end up in a .jpg file.
TEST_F(VaultTest, DataUrlKindsDecideTheExtension) {
  struct Case {
    std::string text, name, file, bytes;
  };
  const Case cases[] = {
      {"data:image/webp;base64,UklGRg==", "w", "w.webp", "RIFF"},
      {"data:image/gif;base64,R0lGODlh", "g", "g.gif", "GIF89a"},
      {"UklGRg==", "bare", "bare.jpg", "RIFF"},                               // bare Base64 is taken as JPEG
      {"data:image/jpeg;base64,UklGRg", "unpadded", "unpadded.jpg", "RIFF"},  // padding left off
      {"  data:image/png;base64,iVBORw0KGgo=\n", "  spaced  ", "spaced.png", kPngBytes},
      {kPngBase64, "  ", "图片.jpg", kPngBytes},  // a blank name becomes 图片
  };
  // All cases export into one folder, so each needs a file name of its own; a repeated one would
  // be numbered and miss its expected path.
  for (const Case& c : cases) {
    auto p = SaveImageDataURL(*db_, c.text, c.name);
    ASSERT_TRUE(p.has_value()) << c.text << ": " << p.error().message;
    EXPECT_EQ(fs::path(*p), exportDir("图片") / c.file) << c.text;
    EXPECT_EQ(ReadFile(*p), c.bytes) << c.text;
  }
}

TEST_F(VaultTest, BrokenPictureDataIsRefusedAndNothingWritten) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "没有可保存的图片"},
      {"   ", "没有可保存的图片"},
      {"data:image/png;base64", "图片数据无效"},
      {"data:image/png;base64,@@@@", "图片解码失败"},
      {"not base64 at all!", "图片解码失败"},
  };
  for (const auto& [in, err] : cases) {
    auto p = SaveImageDataURL(*db_, in, "x");
    ASSERT_FALSE(p.has_value()) << in;
    EXPECT_EQ(p.error().message, err) << in;
  }
  // The export folder must not be created before the picture has been decoded, or a refused one
  // would leave an empty folder behind.
  EXPECT_FALSE(fs::exists(dir_ / "导出"));

  // A picture with neither data nor thumb has nothing to export.
  Exec("INSERT INTO gallery_images (name, updated_at) VALUES ('empty', 'x')");
  // The row above is the first in this gallery table, hence id 1.
  EXPECT_EQ(ExportGalleryImage(*db_, 1).error().message, "没有可保存的图片");
  EXPECT_FALSE(fs::exists(dir_ / "导出"));
}

TEST_F(VaultTest, ExportFolderErrorsAreReturned) {
  // A file where the export folder should be.
  std::ofstream(dir_ / "导出") << "x";
  auto p = SaveImageDataURL(*db_, kPngBase64, "x");
  ASSERT_FALSE(p.has_value());
  // The text can depend on the system's own error, so it is enough that there is one.
  EXPECT_FALSE(p.error().message.empty());
  auto note = SaveNote(*db_, Note{0, "n", "", "", "", "", ""}).value();
  // Notes export below the same parent folder, so the file in its place blocks them as well.
  EXPECT_FALSE(ExportNoteHTML(*db_, note).has_value());
}

TEST_F(VaultTest, NotePageEscapesTheNameAndKeepsTheHtml) {
  const std::string content = "<p>Hello <b>world</b></p><pre><code>ls</code></pre>";
  auto id = SaveNote(*db_, Note{0, "<script>alert(1)</script>", content, "Work", "red", "see & do", ""}).value();
  auto p = ExportNoteHTML(*db_, id);
  ASSERT_TRUE(p.has_value()) << p.error().message;
  EXPECT_EQ(fs::path(*p).parent_path(), exportDir("记事本"));
  EXPECT_EQ(fs::path(*p).extension(), ".html");
  const std::string page = ReadFile(*p);
  // The note's content has no script tag, so a match would mean that the name reached the page
  // unescaped.
  EXPECT_EQ(page.find("<script>"), std::string::npos);
  EXPECT_NE(page.find("<title>&lt;script&gt;alert(1)&lt;/script&gt;</title>"), std::string::npos);
  EXPECT_NE(page.find("<h1>&lt;script&gt;alert(1)&lt;/script&gt;</h1>"), std::string::npos);
  EXPECT_NE(page.find(content), std::string::npos);
  EXPECT_NE(page.find("分组：Work"), std::string::npos);
  EXPECT_NE(page.find("备注：see &amp; do"), std::string::npos);

  // Empty content, second export of the same name is numbered.
  auto empty = SaveNote(*db_, Note{0, "plan", "  ", "", "", "", ""}).value();
  // Nothing is written to the record between the two exports; the number comes from the file that
  // the first one left.
  auto e1 = ExportNoteHTML(*db_, empty);
  auto e2 = ExportNoteHTML(*db_, empty);
  ASSERT_TRUE(e1 && e2);
  EXPECT_EQ(fs::path(*e1).filename(), "plan.html");
  EXPECT_EQ(fs::path(*e2).filename(), "plan_2.html");
  EXPECT_NE(ReadFile(*e1).find("<p>（无内容）</p>"), std::string::npos);
  EXPECT_EQ(ExportNoteHTML(*db_, 9999).error().message, "记事本不存在");
}

TEST_F(VaultTest, LongNamesAreCutToFitTheFileSystemInBytes) {
  // 70 emoji are 280 bytes: within the 80-character cap, beyond the file system's 255 bytes.
  std::string emoji;
  for (int i = 0; i < 70; ++i) emoji += "\xF0\x9F\x98\x80";
  auto id = SaveNote(*db_, Note{0, emoji, "<p>x</p>", "", "", "", ""}).value();
  auto first = ExportNoteHTML(*db_, id);
  auto second = ExportNoteHTML(*db_, id);
  ASSERT_TRUE(first) << first.error().message;
  ASSERT_TRUE(second) << second.error().message;
  const std::string a = fs::path(*first).filename().string(), b = fs::path(*second).filename().string();
  // Guards the substr below: with a shorter name, size() - 5 would wrap around to a huge length.
  ASSERT_TRUE(a.size() > 5 && b.size() > 7);
  const std::string stem = a.substr(0, a.size() - 5);
  EXPECT_EQ(a, stem + ".html");
  // Both names share one stem, so the cut has to leave room for the number as well as the
  // extension.
  EXPECT_EQ(b, stem + "_2.html");
  // The name may take 251 bytes at most. Less the five of ".html", 246 remain for the stem, which
  // holds up to 61 whole emoji, or 244 bytes.
  EXPECT_LE(a.size() + 4, 255u) << "the temporary name of the write must fit too";
  EXPECT_EQ(stem.size() % 4, 0u) << "cut between characters";
  // Together with the length check, this shows that the stem is a run of whole characters from the
  // start of the name.
  EXPECT_EQ(emoji.compare(0, stem.size(), stem), 0);
  EXPECT_NE(ReadFile(*first).find("<p>x</p>"), std::string::npos);

  auto picture = SaveImageDataURL(*db_, kPngBase64, emoji);
  ASSERT_TRUE(picture) << picture.error().message;
  // Pictures go through the same limit, again with four bytes to spare for the temporary name.
  EXPECT_LE(fs::path(*picture).filename().string().size() + 4, 255u);
}

}  // namespace
}  // namespace store

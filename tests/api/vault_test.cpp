// The vault through the bridge of the running binary, as the page uses it: favourites, notes,
// bookmarks, web passwords and pictures, their exports, and the lock in front of them.
#include "api/harness.h"
#include "store/sqlite.h"

namespace apitest {
namespace {

// A picture with nothing but the eight signature bytes that the export test expects to find in the
// written file.
constexpr const char* kPng = "data:image/png;base64,iVBORw0KGgo=";

// The record of a list with that id, or null.
json byId(const json& list, int64_t id) {
  for (const auto& r : list)
    if (r.value("id", int64_t{0}) == id) return r;
  return nullptr;
}

// Collects the field names in the object's own order, which is sorted, so a list can be compared
// exactly and an added or dropped field shows up.
std::vector<std::string> keysOf(const json& record) {
  std::vector<std::string> out;
  for (auto it = record.begin(); it != record.end(); ++it) out.push_back(it.key());
  return out;
}

TEST(Vault, EachFamilySavesListsAndDeletes) {
  Sandbox box;
  Process p(box);

  // One row per kind of record: its three bridge methods, a sample to save and the exact fields
  // its list must return. A new kind needs only another row.
  struct Family {
    std::string save, list, del;
    json record;
    std::vector<std::string> keys;  // sorted, as the JSON object lists them
  };
  // Id 0 asks for a new record. Some samples leave out fields such as remark, yet the list must
  // still return them. Pictures are listed with mime and thumb but without data.
  const Family families[] = {
      {"SaveFavorite",
       "ListFavorites",
       "DeleteFavorite",
       json{{"id", 0}, {"name", "disk"}, {"content", "df -h"}, {"groupName", "Ops"}, {"remark", ""}},
       {"content", "groupName", "id", "name", "remark", "updatedAt"}},
      {"SaveNote",
       "ListNotes",
       "DeleteNote",
       json{{"id", 0}, {"name", "plan"}, {"content", "<p>x</p>"}, {"groupName", ""}, {"color", "Blue "}},
       {"color", "content", "groupName", "id", "name", "remark", "updatedAt"}},
      {"SaveBookmark",
       "ListBookmarks",
       "DeleteBookmark",
       json{{"id", 0}, {"title", ""}, {"url", "https://example.com"}, {"groupName", "Web"}},
       {"groupName", "id", "remark", "title", "updatedAt", "url"}},
      {"SaveWebPassword",
       "ListWebPasswords",
       "DeleteWebPassword",
       json{{"id", 0}, {"title", ""}, {"url", ""}, {"username", "bob"}, {"password", "pw-1"}},
       {"groupName", "id", "password", "remark", "title", "updatedAt", "url", "username"}},
      {"SaveGalleryImage",
       "ListGalleryImages",
       "DeleteGalleryImage",
       json{{"id", 0}, {"name", " shot "}, {"groupName", "Pics"}, {"data", kPng}},
       {"groupName", "id", "mime", "name", "remark", "thumb", "updatedAt"}},
  };
  for (const Family& f : families) {
    SCOPED_TRACE(f.save);
    int64_t id = p.Ok(f.save, {f.record});
    ASSERT_GT(id, 0);
    json saved = byId(p.Ok(f.list), id);
    ASSERT_TRUE(saved.is_object());
    EXPECT_EQ(keysOf(saved), f.keys) << saved.dump();
    // Checks the length only: a date and time such as "2024-01-02 03:04:05" has 10 + 1 + 8 = 19
    // characters.
    EXPECT_EQ(saved["updatedAt"].get<std::string>().size(), 19u);
    EXPECT_TRUE(p.Ok(f.del, {id}).is_null());
    EXPECT_TRUE(byId(p.Ok(f.list), id).is_null());
    EXPECT_TRUE(p.Ok(f.del, {id}).is_null()) << "a missing id is no error";
  }
}

TEST(Vault, SaveRulesSealingAndPictures) {
  Sandbox box;
  Process p(box);

  // The colour is stored trimmed and in lower case, and a note saved without a group lands in the
  // default one.
  int64_t note = p.Ok("SaveNote", {{{"id", 0}, {"name", "n"}, {"content", ""}, {"color", "Blue "}}});
  EXPECT_EQ(byId(p.Ok("ListNotes"), note)["color"], "blue");
  EXPECT_EQ(byId(p.Ok("ListNotes"), note)["groupName"], "默认");

  // Saved without a title, so the user name has to take its place.
  int64_t pw = p.Ok("SaveWebPassword", {{{"id", 0}, {"username", "bob"}, {"password", "s3cret"}}});
  json listed = byId(p.Ok("ListWebPasswords"), pw);
  EXPECT_EQ(listed["title"], "bob");
  EXPECT_EQ(listed["password"], "s3cret");
  {
    // Opens the store file directly, past the bridge, to see what is really written. The sandbox
    // is new and holds a single web password, so the query needs no filter.
    auto c = store::sqlite::Connection::Open(box.Store().string());
    ASSERT_TRUE(c.has_value());
    auto stored = store::sqlite::QueryText(*c, "SELECT password FROM web_passwords");
    ASSERT_TRUE(stored.has_value() && stored->has_value());
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The same password came back in plain text from the list above.
    EXPECT_EQ((*stored)->rfind("TG1:", 0), 0u) << "sealed in the store file";
  }

  // Data made only of blanks counts as empty.
  EXPECT_EQ(p.Err("SaveGalleryImage", {{{"id", 0}, {"name", "x"}, {"data", "  "}}}), "图片数据为空");
  int64_t pic = p.Ok("SaveGalleryImage", {{{"id", 0}, {"name", "a/b:c"}, {"data", kPng}}});
  json item = byId(p.Ok("ListGalleryImages"), pic);
  EXPECT_FALSE(item.contains("data"));
  EXPECT_EQ(item["thumb"], kPng);
  EXPECT_EQ(p.Ok("GetGalleryImage", {pic})["data"], kPng);
  // An update without pictures keeps them.
  EXPECT_EQ(p.Ok("SaveGalleryImage", {{{"id", pic}, {"name", "a/b:c"}, {"remark", "r"}}}), pic);
  EXPECT_EQ(p.Ok("GetGalleryImage", {pic})["data"], kPng);
  // Only one picture was saved in this sandbox, so an id 100 higher cannot exist.
  EXPECT_EQ(p.Err("GetGalleryImage", {pic + 100}), "图片不存在");
}

TEST(Vault, ExportsLandBesideTheStore) {
  Sandbox box;
  Process p(box);

  int64_t pic = p.Ok("SaveGalleryImage", {{{"id", 0}, {"name", "a/b:c"}, {"data", kPng}}});
  std::string first = p.Ok("ExportGalleryImage", {pic});
  std::string second = p.Ok("ExportGalleryImage", {pic});
  // Resolved through any symbolic links, because the program's answers are compared as whole
  // paths.
  const fs::path pictures = fs::canonical(box.Dir()) / "导出" / "图片";
  // Characters that do not belong in a file name become underscores, so "a/b:c" turns into
  // "a_b_c". Exporting again does not overwrite the first file but adds "_2".
  EXPECT_EQ(fs::path(first), pictures / "a_b_c.png");
  EXPECT_EQ(fs::path(second), pictures / "a_b_c_2.png");
  EXPECT_EQ(ReadAll(first), std::string("\x89PNG\r\n\x1a\n", 8));

  // Two separate failures: without a comma the data URL has no payload at all, while with one the
  // payload is found but is not valid base64.
  EXPECT_EQ(p.Err("SaveImageDataURL", {"data:image/png;base64", "x"}), "图片数据无效");
  EXPECT_EQ(p.Err("SaveImageDataURL", {"data:image/png;base64,@@@@", "x"}), "图片解码失败");
  // Bare base64 without a data URL prefix is accepted. The empty name falls back to a default, and
  // the extension is .jpg as no type is given.
  std::string pasted = p.Ok("SaveImageDataURL", {"UklGRg==", ""});
  EXPECT_EQ(fs::path(pasted), pictures / "图片.jpg");

  // The name is plain text and must be escaped in the heading, while the content is HTML and keeps
  // its tags.
  int64_t note =
      p.Ok("SaveNote",
           {{{"id", 0}, {"name", "<script>x</script>"}, {"content", "<p><b>kept</b></p>"}, {"groupName", "Work"}}});
  std::string page = p.Ok("ExportNoteHTML", {note});
  EXPECT_EQ(fs::path(page).parent_path(), fs::canonical(box.Dir()) / "导出" / "记事本");
  const std::string html = ReadAll(page);
  EXPECT_NE(html.find("<h1>&lt;script&gt;x&lt;/script&gt;</h1>"), std::string::npos);
  EXPECT_NE(html.find("<p><b>kept</b></p>"), std::string::npos);
  EXPECT_EQ(html.find("<script>"), std::string::npos);
}

TEST(Vault, OnlyWebAddressesAreOpened) {
  Sandbox box;
  Process p(box);
  // Saving accepts any of these addresses; the refusal comes only when one is opened. An empty
  // address has its own message.
  int64_t file = p.Ok("SaveBookmark", {{{"id", 0}, {"title", "t"}, {"url", "file:///bin/sh"}}});
  int64_t js = p.Ok("SaveBookmark", {{{"id", 0}, {"title", "t"}, {"url", "javascript:alert(1)"}}});
  int64_t local = p.Ok("SaveWebPassword", {{{"id", 0}, {"title", "t"}, {"url", "/usr/bin/xterm"}}});
  int64_t empty = p.Ok("SaveWebPassword", {{{"id", 0}, {"title", "t"}, {"url", ""}}});
  EXPECT_EQ(p.Err("OpenBookmark", {file}), "仅支持打开 http/https 链接");
  EXPECT_EQ(p.Err("OpenBookmark", {js}), "仅支持打开 http/https 链接");
  EXPECT_EQ(p.Err("OpenWebPasswordURL", {local}), "仅支持打开 http/https 链接");
  EXPECT_EQ(p.Err("OpenWebPasswordURL", {empty}), "网址为空");
  EXPECT_EQ(p.Err("OpenBookmark", {js + 100}), "书签不存在");
}

TEST(Vault, AddressesWithoutASchemeOpenAsWebAddresses) {
  Sandbox box;
  // A stand-in desktop opener on the search path records the address it was handed.
  const fs::path bin = box.Dir() / "bin", seen = box.Dir() / "seen";
  fs::create_directories(bin);
  fs::create_directories(seen);
  // The script appends each argument on its own line. The temporary stream closes at the end of
  // this statement, so the file is complete before the program can run it.
  std::ofstream(bin / "xdg-open") << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" << (seen / "args").string() << "'\n";
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  const char* path = std::getenv("PATH");
  Process p(box, {}, "", {{"PATH", bin.string() + ":" + (path ? path : "/usr/bin:/bin")}});
  int64_t mail = p.Ok("SaveBookmark", {{{"id", 0}, {"title", "邮箱"}, {"url", "mail.qq.com"}}});
  int64_t site = p.Ok("SaveWebPassword", {{{"id", 0}, {"title", "t"}, {"url", "https://example.com/login"}}});
  EXPECT_TRUE(p.Ok("OpenBookmark", {mail}).is_null());
  EXPECT_TRUE(p.Ok("OpenWebPasswordURL", {site}).is_null());
  std::string args;
  // The address arrives through a separate script process, so the file is polled, 1000 times at 20
  // ms or about 20 seconds. The loop stops on the second address.
  for (int i = 0; i < 1000 && args.find("example") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    args = ReadAll(seen / "args");
  }
  // The trailing newline pins the end of the argument: an added slash or path would not match.
  EXPECT_NE(args.find("http://mail.qq.com\n"), std::string::npos) << args;
  EXPECT_NE(args.find("https://example.com/login\n"), std::string::npos) << args;
}

TEST(Vault, LockedProgramRefusesVaultMethods) {
  Sandbox box;
  Process p(box);
  int64_t pw = p.Ok("SaveWebPassword", {{{"id", 0}, {"title", "mail"}, {"password", "s3cret"}}});
  // Changes one field in the settings just read and saves the whole object, so the other settings
  // go back as they were.
  json settings = p.Ok("GetSettings");
  settings["appPassword"] = "lock-me-1";
  ASSERT_TRUE(p.Ok("SaveSettings", {settings}).is_null());
  ASSERT_TRUE(p.Ok("Lock").is_null());

  const char* kLocked = "请先输入程序密码解锁";
  EXPECT_EQ(p.Err("ListWebPasswords"), kLocked);
  EXPECT_EQ(p.Err("SaveFavorite", {{{"id", 0}, {"name", "x"}}}), kLocked);
  // No note or bookmark was ever saved here, so answering with the lock message and not "not
  // found" shows that the lock is checked before the record is looked up.
  EXPECT_EQ(p.Err("ExportNoteHTML", {1}), kLocked);
  EXPECT_EQ(p.Err("SaveImageDataURL", {kPng, "x"}), kLocked);
  EXPECT_EQ(p.Err("OpenBookmark", {1}), kLocked);
  // The refused exports must not leave even an empty folder behind.
  EXPECT_FALSE(fs::exists(box.Dir() / "导出"));

  ASSERT_TRUE(p.Ok("Unlock", {"lock-me-1"}).is_null());
  // The record saved before the lock is still readable after unlocking, with its password in plain
  // text.
  EXPECT_EQ(byId(p.Ok("ListWebPasswords"), pw)["password"], "s3cret");
}

}  // namespace
}  // namespace apitest

// What a user typed is checked by the save methods the page calls: an overlong name or a port
// outside 1–65535 is refused with the reason and nothing is stored.
#include "api/harness.h"

namespace apitest {
namespace {

TEST(FormChecks, SaveMethodsRefuseOverlongNamesAndBadPorts) {
  Sandbox box;
  Process p(box);
  waitForStore(p);
  const std::string longName(201, 'n');
  const std::string longChinese = [] {
    std::string s;
    for (int i = 0; i < 201; ++i) s += "名";
    return s;
  }();
  const std::string nameError = "名称过长（最多 200 个字符）";
  const std::string portError = "端口须为 1–65535 的整数，留空则用默认端口";

  struct Case {
    std::string save, list;
    json record;
    std::string error;
  };
  const Case cases[] = {
      {"SaveConnection", "ListConnections", {{"name", longName}, {"type", "ssh"}, {"host", "h"}}, nameError},
      {"SaveConnection", "ListConnections", {{"name", longChinese}, {"type", "ssh"}, {"host", "h"}}, nameError},
      {"SaveConnection",
       "ListConnections",
       {{"name", "web"}, {"type", "ssh"}, {"host", "h"}, {"port", 70000}},
       portError},
      {"SaveConnection", "ListConnections", {{"name", "web"}, {"type", "ssh"}, {"host", "h"}, {"port", -1}}, portError},
      {"SaveDatabase",
       "ListDatabases",
       {{"name", "db"}, {"engine", "mysql"}, {"host", "h"}, {"port", 65536}},
       portError},
      {"SaveDatabase", "ListDatabases", {{"name", longName}, {"engine", "mysql"}, {"host", "h"}}, nameError},
      {"SaveFavorite", "ListFavorites", {{"name", longName}, {"content", "ls"}}, nameError},
      {"SaveNote", "ListNotes", {{"name", longName}, {"content", "x"}}, nameError},
      {"SaveBookmark", "ListBookmarks", {{"title", longName}, {"url", "https://example.com"}}, nameError},
      {"SaveWebPassword", "ListWebPasswords", {{"title", longName}, {"username", "bob"}}, nameError},
      {"SaveGalleryImage",
       "ListGalleryImages",
       {{"name", longName}, {"data", "data:image/png;base64,iVBORw0KGgo="}},
       nameError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.save + " " + c.record.dump().substr(0, 80));
    // The commands list starts with the built-in ones.
    const size_t before = p.Ok(c.list).size();
    EXPECT_EQ(p.Err(c.save, {c.record}), c.error);
    EXPECT_EQ(p.Ok(c.list).size(), before);
  }

  // At the limit, and with the port left for the default, the record is kept.
  const std::string atLimit(200, 'n');
  ASSERT_GT(p.Ok("SaveConnection", {{{"name", atLimit}, {"type", "telnet"}, {"host", "h"}, {"port", 0}}}), 0);
  json list = p.Ok("ListConnections");
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["name"], atLimit);
  EXPECT_EQ(list[0]["port"], 23);
  ASSERT_GT(p.Ok("SaveDatabase", {{{"name", "pg"}, {"engine", "postgres"}, {"host", "h"}, {"port", 65535}}}), 0);
  EXPECT_EQ(p.Ok("ListDatabases")[0]["port"], 65535);
}

}  // namespace
}  // namespace apitest

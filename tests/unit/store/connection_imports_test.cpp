// Hosts from other tools' files added to a real store file: duplicates, the target group, sealed
// passwords and the all-or-nothing transaction.
#include "store/connection_imports.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "store/groups.h"
#include "unit/store/store_fixture.h"

namespace store {
namespace {

// Opens the store right after the base set-up, so each test body can use db_ at once.
class ConnectionImportsTest : public testing::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    Open();
  }
};

Connection host(std::string name, std::string type, std::string h, int64_t port, std::string user,
                std::string group = "", std::string password = "") {
  Connection c;
  c.Name = std::move(name);
  c.Type = std::move(type);
  c.Host = std::move(h);
  c.Port = port;
  c.Username = std::move(user);
  c.GroupName = std::move(group);
  c.Password = std::move(password);
  return c;
}

TEST_F(ConnectionImportsTest, SkipsDuplicatesOfStoredAndEarlierHostsAndSealsPasswords) {
  ASSERT_TRUE(SaveConnection(*db_, host("old", "ssh", "Web.Example", 22, "root")));
  // The first row repeats the stored host: port 0 becomes 22 for ssh, and the host name is
  // compared without regard to case. The fourth repeats the second row of this same list once
  // "SSH" and "WEB.example " are lowered and trimmed. A different user or type makes a different
  // host, so three rows go in and two are skipped.
  auto r = ImportConnections(*db_,
                             {
                                 host("same as stored", "ssh", "web.example", 0, "root"),
                                 host("other user", "ssh", "web.example", 22, "admin", "", "pw 1"),
                                 host("other type", "rdp", "web.example", 22, "root", "Desk"),
                                 host("again in file", "SSH", "WEB.example ", 22, "admin"),
                                 host("服务器 一", "telnet", "sw", 0, ""),
                             },
                             " 导入 ");
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->added, 3);
  EXPECT_EQ(r->skipped, 2);

  auto list = ListConnections(*db_).value();
  ASSERT_EQ(list.size(), 4u);
  std::map<std::string, Connection> byName;
  for (const auto& c : list) byName[c.Name] = c;
  // The target group is trimmed and fills in for a row without a group; "other type" keeps its
  // own.
  EXPECT_EQ(byName["other user"].GroupName, "导入");
  EXPECT_EQ(byName["other user"].Password, "pw 1");
  EXPECT_EQ(byName["other type"].GroupName, "Desk");
  EXPECT_EQ(byName["服务器 一"].Port, 23);
  // Reads the column itself, because ListConnections hands back the opened password and could not
  // show that it was sealed.
  EXPECT_EQ(Text("SELECT password FROM connections WHERE name = 'other user'").rfind("TG1:", 0), 0u);
  auto groups = ListFeatureGroups(*db_, "remote").value();
  EXPECT_NE(std::find(groups.begin(), groups.end(), "导入"), groups.end());
  EXPECT_NE(std::find(groups.begin(), groups.end(), "Desk"), groups.end());
}

TEST_F(ConnectionImportsTest, AFailingSaveTakesBackTheWholeImport) {
  // The trigger lets "first" through and aborts the second insert, so there is finished work to
  // take back.
  Exec(
      "CREATE TRIGGER refuse BEFORE INSERT ON connections WHEN NEW.name = 'boom' "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  auto r = ImportConnections(*db_, {host("first", "ssh", "a", 22, "u", "新组"), host("boom", "ssh", "b", 22, "u")}, "");
  ASSERT_FALSE(r);
  EXPECT_EQ(Int("SELECT COUNT(*) FROM connections"), 0);
  // The group made for "first" has to vanish together with its row.
  EXPECT_EQ(Int("SELECT COUNT(*) FROM feature_groups WHERE name = '新组'"), 0);
}

}  // namespace
}  // namespace store

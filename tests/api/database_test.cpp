// Database profiles and the database client through the bridge of the running binary.
#include "api/harness.h"

namespace apitest {
namespace {

json profile(const std::string& name, const std::string& engine, const std::string& host, int64_t port,
             const std::string& user, const std::string& password, const std::string& dbName,
             const std::string& hint = "") {
  return json{
      {"id", 0},          {"name", name},         {"engine", engine}, {"host", host},          {"port", port},
      {"username", user}, {"password", password}, {"dbName", dbName}, {"serverVersion", hint}, {"groupName", ""},
      {"remark", ""},     {"updatedAt", ""}};
}

TEST(DatabaseProfiles, SaveListConnStringDelete) {
  Sandbox box;
  Process p(box);
  EXPECT_EQ(p.Ok("ListDatabases"), json::array());

  int64_t id = p.Ok("SaveDatabase", {profile("shop", " MariaDB ", "10.0.0.5", 0, "", "s3cret-Pw", "shop")});
  ASSERT_GT(id, 0);
  json list = p.Ok("ListDatabases");
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].size(), 12u) << list[0].dump();
  EXPECT_EQ(list[0]["engine"], "mariadb");
  EXPECT_EQ(list[0]["port"], 3306);
  EXPECT_EQ(list[0]["password"], "s3cret-Pw");
  EXPECT_EQ(list[0]["groupName"], "默认");
  EXPECT_EQ(p.Ok("GetDatabaseConnString", {id}),
            "mysql://root:s3cret-Pw@10.0.0.5:3306/shop?tls=false&allowOldPasswords=true");
  EXPECT_EQ(p.Err("GetDatabaseConnString", {id + 100}), "数据库连接不存在");

  EXPECT_TRUE(p.Ok("DeleteDatabase", {id}).is_null());
  EXPECT_TRUE(p.Ok("DeleteDatabase", {id}).is_null());
  EXPECT_EQ(p.Ok("ListDatabases"), json::array());
  EXPECT_EQ(p.Quit(), 0);
  EXPECT_EQ(box.DiagLog().find("s3cret-Pw"), std::string::npos);
}

}  // namespace
}  // namespace apitest

// MongoDB profiles: the connection text and messages, documents as text, and the client against
// the wire-protocol stand-in of tests/fixtures (no MongoDB server can be installed here).
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <bson/bson.h>
#include <fmt/format.h>

#include "dbquery/mongo.h"
#include "dbquery/objects.h"
#include "dbquery/open.h"
#include "dbquery/run.h"
#include "fixtures/mongo_wire.h"

namespace dbquery {
namespace {

using Strings = std::vector<std::string>;

ConnParams mongoAt(int port, const std::string& db = "shop", const std::string& user = "",
                   const std::string& password = "") {
  ConnParams p;
  p.Engine = "MongoDB";
  p.Host = "127.0.0.1";
  p.Port = port;
  p.Username = user;
  p.Password = password;
  p.DBName = db;
  return p;
}

TEST(MongoText, URI) {
  EXPECT_EQ(mongoURI(mongoAt(27017, "", "my user", "p@ss:w/rd +%")),
            "mongodb://my%20user:p%40ss%3Aw%2Frd%20%2B%25@127.0.0.1:27017/admin?connectTimeoutMS=8000");
  // A database name or host never adds an option or another host.
  EXPECT_EQ(mongoURI(mongoAt(27018, "shop?authSource=x&tls=false")),
            "mongodb://127.0.0.1:27018/shop%3FauthSource%3Dx%26tls%3Dfalse?connectTimeoutMS=8000");
  ConnParams odd = mongoAt(1, "a/b");
  odd.Host = "evil,h2:2/?x=";
  EXPECT_EQ(mongoURI(odd), "mongodb://evil%2Ch2%3A2%2F%3Fx%3D:1/a%2Fb?connectTimeoutMS=8000");
  odd.Host = "fe80::1";
  EXPECT_EQ(mongoURI(odd), "mongodb://[fe80::1]:1/a%2Fb?connectTimeoutMS=8000");
  EXPECT_EQ(mongoURI(mongoAt(27018, "shop")), "mongodb://127.0.0.1:27018/shop?connectTimeoutMS=8000");
  EXPECT_EQ(mongoURI(mongoAt(27018, "")), "mongodb://127.0.0.1:27018/admin?connectTimeoutMS=8000");
}

TEST(MongoText, Messages) {
  const std::pair<std::string, std::string> cases[] = {
      {"No suitable servers found: [connection refused calling hello on '127.0.0.1:1']",
       "无法连接 MongoDB：请检查主机、端口与网络是否可达（No suitable servers found: [connection refused calling "
       "hello on '127.0.0.1:1']）"},
      {"server selection timeout", "无法连接 MongoDB：请检查主机、端口与网络是否可达（server selection timeout）"},
      {"Authentication failed.", "MongoDB 认证失败：请检查用户名、密码与认证库（Authentication failed.）"},
      {"not authorized on shop to execute command",
       "MongoDB 权限不足：当前账号无权执行该操作（not authorized on shop to execute command）"},
      {"Failed to resolve 'nohost'", "MongoDB 主机名无法解析：请检查地址填写（Failed to resolve 'nohost'）"},
      {"something else", "MongoDB 错误：something else"},
  };
  for (const auto& [error, want] : cases) EXPECT_EQ(mongoErrMsg(error), want);
}

std::string textOf(const std::string& bytes) {
  auto t = mongoDocumentText(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  return t ? *t : "error: " + t.error().message;
}

TEST(MongoText, DocumentsAsRelaxedJSON) {
  bson_error_t err;
  const std::string json =
      R"({"a": "<b>&", "n": {"$numberLong": "5"}, "d": 1.5, "t": {"$date": "2024-01-02T03:04:05Z"}})";
  bson_t* b = bson_new_from_json(reinterpret_cast<const uint8_t*>(json.data()), -1, &err);
  ASSERT_TRUE(b) << err.message;
  EXPECT_EQ(textOf(std::string(reinterpret_cast<const char*>(bson_get_data(b)), b->len)),
            R"({ "a" : "<b>&", "n" : 5, "d" : 1.5, "t" : { "$date" : "2024-01-02T03:04:05Z" } })");
  bson_destroy(b);

  EXPECT_EQ(textOf(fixture::NestedDocument(99)).substr(0, 15), R"({ "a" : { "a" :)");
  EXPECT_EQ(textOf(fixture::NestedDocument(100)), "error: 文档嵌套超过 100 层，无法显示");
  EXPECT_EQ(textOf(fixture::NestedDocument(10000)), "error: 文档嵌套超过 100 层，无法显示");
  EXPECT_EQ(textOf(std::string("\x05\x00\x00", 3)), "error: 文档格式错误");
}

class MongoFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<std::string> users;
    for (int i = 0; i < 60; ++i) users.push_back(fmt::format(R"({{"_id": {}, "name": "user{}"}})", i, i));
    server_.Add("shop", "users", users);
    server_.Add("shop", "orders", {R"({"_id": 1})"});
    server_.Add("other", "things", {R"({"_id": 1})"});
  }
  Result run(const std::string& command) { return dbquery::Run(command, mongoAt(server_.Port())); }
  fixture::MongoWire server_;
};

TEST_F(MongoFixture, CommandSet) {
  for (const char* command :
       {"show collections", "SHOW COLLECTIONS", " Show Collections ", "collections", "collections please"}) {
    Result r = run(command);
    ASSERT_TRUE(r.OK) << command << ": " << r.Message;
    EXPECT_EQ(r.Kind, "mongo");
    EXPECT_EQ(r.Columns, Strings{"collection"});
    EXPECT_EQ(r.Message, "2 个集合") << command;
  }
  for (const char* command : {"show dbs", "SHOW DATABASES", "db", "ping"}) {
    Result r = run(command);
    ASSERT_TRUE(r.OK) << command << ": " << r.Message;
    EXPECT_EQ(r.Columns, Strings{"database"});
    EXPECT_EQ(*r.Rows, (std::vector<Strings>{{"admin"}, {"other"}, {"shop"}}));
    EXPECT_EQ(r.Message, "3 个库");
  }

  Result users = run(" users ");
  ASSERT_TRUE(users.OK) << users.Message;
  EXPECT_EQ(users.Columns, Strings{"document"});
  EXPECT_EQ(users.Rows->size(), 50u);
  EXPECT_EQ(users.Message, "50 条");
  EXPECT_EQ(users.Rows->front()[0], R"({ "_id" : 0, "name" : "user0" })");
  EXPECT_EQ(server_.LastFindLimit(), 50);

  Result method = run("db.users.find()");
  EXPECT_TRUE(method.OK) << method.Message;
  EXPECT_EQ(method.Message, "0 条");

  Result help = run("db.users.find( {} )");
  EXPECT_FALSE(help.OK);
  EXPECT_EQ(help.Message, "支持: show databases / show collections / 集合名");
  EXPECT_EQ(help.Kind, "mongo");

  Result ping = Ping(mongoAt(server_.Port()));
  EXPECT_TRUE(ping.OK) << ping.Message;
  EXPECT_EQ(ping.Message, fmt::format("已连接 MongoDB：127.0.0.1:{}", server_.Port()));
}

TEST_F(MongoFixture, TreeDescriptionAndPreview) {
  ObjectsResult tree = ListObjects(mongoAt(server_.Port()));
  ASSERT_TRUE(tree.OK) << tree.Message;
  EXPECT_EQ(tree.Message, "2 个集合");
  ASSERT_EQ(tree.Nodes->size(), 1u);
  EXPECT_EQ(tree.Nodes->front().Name, "集合");
  EXPECT_EQ(tree.Nodes->front().Children.size(), 2u);
  EXPECT_EQ(tree.Nodes->front().Children.front().Kind, "collection");

  server_.SetEstimate("shop", "users", 12345);
  Result about = DescribeObject("collection", "users", mongoAt(server_.Port()));
  ASSERT_TRUE(about.OK) << about.Message;
  EXPECT_EQ(about.Message, "集合信息");
  EXPECT_EQ(about.Columns, (Strings{"property", "value"}));
  EXPECT_EQ(*about.Rows, (std::vector<Strings>{{"collection", "users"}, {"estimatedCount", "12345"}}))
      << "the server's estimate, not the 60 documents counted";

  Result preview = BrowseObject("collection", "users", 20, mongoAt(server_.Port()));
  ASSERT_TRUE(preview.OK) << preview.Message;
  EXPECT_EQ(preview.Kind, "browse");
  EXPECT_EQ(preview.Message, "20 条");
  EXPECT_EQ(preview.Rows->size(), 20u);
  EXPECT_FALSE(preview.Editable);
  EXPECT_EQ(BrowseObject("collection", "users", 0, mongoAt(server_.Port())).Rows->size(), 60u);
  EXPECT_EQ(server_.LastFindLimit(), 100);

  auto keys = PrimaryKeys("users", mongoAt(server_.Port()));
  ASSERT_TRUE(keys);
  EXPECT_TRUE(keys->empty());
}

TEST_F(MongoFixture, DeepDocumentIsRefusedClearly) {
  server_.AddRaw("shop", "deep", fixture::NestedDocument(10000));
  for (Result r : {run("deep"), BrowseObject("collection", "deep", 10, mongoAt(server_.Port()))}) {
    EXPECT_FALSE(r.OK);
    EXPECT_EQ(r.Message, "MongoDB 错误：文档嵌套超过 100 层，无法显示");
  }
}

TEST_F(MongoFixture, WrongPasswordAndNoServer) {
  Result denied = dbquery::Run("users", mongoAt(server_.Port(), "shop", "alice", "wrong"));
  EXPECT_FALSE(denied.OK);
  EXPECT_EQ(denied.Message.rfind("MongoDB 认证失败：请检查用户名、密码与认证库（", 0), 0u) << denied.Message;
  EXPECT_NE(denied.Message.find("Authentication failed."), std::string::npos) << denied.Message;
  EXPECT_EQ(denied.Message.substr(denied.Message.size() - 3), "）");

  for (Result r : {dbquery::Run("users", mongoAt(1)), DescribeObject("collection", "users", mongoAt(1))}) {
    EXPECT_FALSE(r.OK);
    EXPECT_EQ(r.Message.rfind("无法连接 MongoDB：请检查主机、端口与网络是否可达（", 0), 0u) << r.Message;
    EXPECT_LT(r.DurationMs, 20000);
  }
  // A server that takes the connection and never answers: the deadline ends the wait.
  const int silent = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&a), len), 0);
  ASSERT_EQ(::listen(silent, 4), 0);
  ::getsockname(silent, reinterpret_cast<sockaddr*>(&a), &len);
  const auto start = Clock::now();
  Result hung = runMongo("users", mongoAt(ntohs(a.sin_port)), start + std::chrono::seconds(1));
  EXPECT_EQ(hung.Message.rfind("无法连接 MongoDB：请检查主机、端口与网络是否可达（", 0), 0u) << hung.Message;
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
  ::close(silent);

  ObjectsResult tree = ListObjects(mongoAt(1));
  EXPECT_FALSE(tree.OK);
  EXPECT_EQ(tree.Message.find("无法连接"), std::string::npos) << "the listing keeps the client's text";
}

}  // namespace
}  // namespace dbquery

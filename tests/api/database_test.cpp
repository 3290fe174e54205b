// Database profiles and the database client through the bridge of the running binary.
#include <algorithm>

#include "api/harness.h"
#include "fixtures/mongo_wire.h"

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
  // Saving the deleted profile (a page that still shows it) is no success.
  json ghost = profile("shop", "mariadb", "10.0.0.5", 0, "", "s3cret-Pw", "shop");
  ghost["id"] = id;
  EXPECT_EQ(p.Err("SaveDatabase", {ghost}), "数据库连接不存在");
  EXPECT_EQ(p.Ok("ListDatabases"), json::array());
  EXPECT_EQ(p.Quit(), 0);
  EXPECT_EQ(box.DiagLog().find("s3cret-Pw"), std::string::npos);
}

// A SQLite profile through the page's methods: script, tree, preview, editing, CSV in and out.
TEST(DatabaseClient, SQLiteProfileEndToEnd) {
  Sandbox box;
  Process p(box);
  const std::string file = (box.Dir() / "shop.db").string();
  json lite = profile("shop", "sqlite3", "", 0, "", "", file);
  lite["createIfMissing"] = true;
  int64_t id = p.Ok("SaveDatabase", {lite});
  EXPECT_EQ(p.Ok("ListDatabases")[0]["createIfMissing"], true);

  json ping = p.Ok("ConnectDatabase", {id});
  EXPECT_EQ(ping["ok"], true) << ping.dump();
  EXPECT_EQ(ping["message"], "已连接 SQLite：" + file);
  EXPECT_TRUE(fs::exists(file)) << "the profile asks for a missing file to be created";

  json made = p.Ok("QueryDatabase", {id,
                                     "CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT); "
                                     "INSERT INTO t VALUES (1, 'a'), (2, 'b')"});
  EXPECT_EQ(made["message"], "共 2 条 · 影响 0 行；影响 2 行") << made.dump();
  EXPECT_EQ(made["kind"], "exec");
  EXPECT_TRUE(made["columns"].is_null());
  EXPECT_FALSE(made.contains("editable"));

  json tree = p.Ok("ListDatabaseObjects", {id});
  EXPECT_EQ(tree.dump(),
            R"({"message":"1 个对象","nodes":[{"children":[{"kind":"table","name":"t"}],"kind":"folder","name":"表"},)"
            R"({"kind":"folder","name":"视图"}],"ok":true})");

  json preview = p.Ok("BrowseDatabaseObject", {id, "table", "t", 0});
  EXPECT_EQ(preview["rows"], json::parse(R"([["1","a"],["2","b"]])"));
  EXPECT_EQ(preview["editable"], true);
  EXPECT_EQ(preview["primaryKeys"], json::array({"id"}));
  EXPECT_EQ(p.Ok("GetDatabasePrimaryKeys", {id, "t"}), json::array({"id"}));

  EXPECT_EQ(p.Ok("UpdateDatabaseCell", {id, "t", {"id"}, {"2"}, "name", "NULL"})["message"], "已更新 1 行");
  EXPECT_EQ(p.Ok("InsertDatabaseRow", {id, "t", {"id", "name"}, {"3", "c"}})["message"], "已插入 1 行");
  EXPECT_EQ(p.Ok("DeleteDatabaseRow", {id, "t", {"id"}, {"1"}})["message"], "已删除 1 行");

  // CSV in through the open-file dialog, as the page answers it.
  const fs::path csv = box.Dir() / "rows.csv";
  std::ofstream(csv) << "id,name\n10,x\n11,\"y,z\"\n";
  EventStream events(p);
  {
    PendingCall call(p, "ImportDatabaseCSV", {id, "t"});
    auto ev = events.Next("shell:dialog");
    ASSERT_TRUE(ev.has_value());
    EXPECT_EQ((*ev)[0]["title"], "导入 CSV 到表");
    p.Ok("ShellAnswerDialog", {(*ev)[0]["id"], csv.string()});
    json answer = call.Answer();
    EXPECT_EQ(answer["result"]["message"], "已导入 2 行") << answer.dump();
  }
  {
    PendingCall call(p, "ImportDatabaseCSV", {id, "t"});
    auto ev = events.Next("shell:dialog");
    ASSERT_TRUE(ev.has_value());
    p.Ok("ShellAnswerDialog", {(*ev)[0]["id"], ""});
    json answer = call.Answer();
    EXPECT_EQ(answer["result"]["message"], "已取消");
    EXPECT_EQ(answer["result"]["ok"], false);
  }

  json grid = p.Ok("QueryDatabase", {id, "SELECT id, name FROM t ORDER BY id"});
  EXPECT_EQ(grid["rows"], json::parse(R"([["2","NULL"],["3","c"],["10","x"],["11","y,z"]])"));

  // Database failures are answers; only an unknown profile is an error of the method.
  json bad = p.Ok("QueryDatabase", {id, "SELECT * FROM missing"});
  EXPECT_EQ(bad["ok"], false);
  EXPECT_EQ(bad["message"], "no such table: missing");
  EXPECT_EQ(p.Err("QueryDatabase", {id + 50, "SELECT 1"}), "数据库连接不存在");
  EXPECT_EQ(p.Ok("QueryDatabase", {id, " ; "})["message"], "请输入语句");
}

// A file as the program exports it (it starts with a byte-order mark) imports, and a file of any size
// up to the row cap: what lies after the cap is never read.
TEST(DatabaseClient, CSVImportTakesItsOwnExportAndLargeFiles) {
  Sandbox box;
  Process p(box);
  json lite = profile("rows", "sqlite", "", 0, "", "", (box.Dir() / "rows.db").string());
  lite["createIfMissing"] = true;
  int64_t id = p.Ok("SaveDatabase", {lite});
  p.Ok("QueryDatabase",
       {id, "CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT); CREATE TABLE t2 (id INT, name TEXT)"});
  p.Ok("QueryDatabase", {id, "INSERT INTO t VALUES (1, 'Müller'), (2, 'x,y')"});
  const std::string exported = (box.Dir() / "t.csv").string();
  std::ofstream(exported) << "\xEF\xBB\xBFid,name\n1,Müller\n2,\"x,y\"\n";

  const fs::path big = box.Dir() / "big.csv";
  {
    std::ofstream out(big);
    out << "id,name\n";
    for (int i = 0; i < 2100; ++i) out << i << ",n" << i << "\n";
  }
  // Past the rows, a sparse tail takes the file over 64 MB.
  fs::resize_file(big, (80u << 20));

  EventStream events(p);
  const std::pair<std::string, std::string> imports[] = {
      {exported, "已导入 2 行"},
      {big.string(), "已导入 2000 行（已达上限，后续未导入）"},
  };
  for (const auto& [path, want] : imports) {
    PendingCall call(p, "ImportDatabaseCSV", {id, "t2"});
    auto ev = events.Next("shell:dialog");
    ASSERT_TRUE(ev.has_value());
    p.Ok("ShellAnswerDialog", {(*ev)[0]["id"], path});
    json answer = call.Answer();
    EXPECT_EQ(answer["result"]["message"], want) << answer.dump();
  }
  EXPECT_EQ(p.Ok("QueryDatabase", {id, "SELECT name FROM t2 WHERE id <= 2 ORDER BY rowid LIMIT 2"})["rows"],
            json::parse(R"([["Müller"],["x,y"]])"));
  EXPECT_EQ(p.Ok("QueryDatabase", {id, "SELECT COUNT(*), MAX(id) FROM t2"})["rows"],
            json::parse(R"([["2002","1999"]])"));
  EXPECT_EQ(p.Quit(), 0);
}

// A mistyped SQLite path answers "数据库文件不存在" on every call of the profile and creates
// nothing, until the profile asks for the file to be made (never when it is read-only).
TEST(DatabaseClient, MissingSQLiteFileIsNeverCreatedUnlessAsked) {
  Sandbox box;
  Process p(box);
  const fs::path file = box.Dir() / "typo" / "shop.db";
  fs::create_directories(file.parent_path());
  json lite = profile("typo", "sqlite", "", 0, "", "", file.string());
  const int64_t id = p.Ok("SaveDatabase", {lite});
  EXPECT_FALSE(p.Ok("ListDatabases")[0].contains("createIfMissing"));

  const std::pair<const char*, json> calls[] = {
      {"ConnectDatabase", {id}},
      {"QueryDatabase", {id, "CREATE TABLE t (id INTEGER PRIMARY KEY)"}},
      {"ListDatabaseObjects", {id}},
      {"DescribeDatabaseObject", {id, "table", "t"}},
      {"BrowseDatabaseObject", {id, "table", "t", 10}},
      {"UpdateDatabaseCell", {id, "t", {"id"}, {"1"}, "name", "x"}},
      {"InsertDatabaseRow", {id, "t", {"id"}, {"1"}}},
      {"DeleteDatabaseRow", {id, "t", {"id"}, {"1"}}},
  };
  for (const auto& [method, args] : calls) {
    json r = p.Ok(method, args);
    EXPECT_EQ(r["ok"], false) << method;
    EXPECT_EQ(r["message"], "数据库文件不存在") << method << " " << r.dump();
  }
  EXPECT_EQ(p.Err("GetDatabasePrimaryKeys", {id, "t"}), "数据库文件不存在");
  {
    const fs::path csv = box.Dir() / "rows.csv";
    std::ofstream(csv) << "id\n1\n";
    EventStream events(p);
    PendingCall call(p, "ImportDatabaseCSV", {id, "t"});
    auto ev = events.Next("shell:dialog");
    ASSERT_TRUE(ev.has_value());
    p.Ok("ShellAnswerDialog", {(*ev)[0]["id"], csv.string()});
    EXPECT_EQ(call.Answer()["result"]["message"], "数据库文件不存在");
  }
  EXPECT_EQ(p.Ok("CheckDatabaseOnline", {id})["message"], "数据库文件不存在");
  EXPECT_FALSE(fs::exists(file));

  // Read-only wins over the choice: a read-only profile never writes a file.
  lite["id"] = id;
  lite["readOnly"] = true;
  lite["createIfMissing"] = true;
  p.Ok("SaveDatabase", {lite});
  EXPECT_EQ(p.Ok("ConnectDatabase", {id})["message"], "数据库文件不存在");
  EXPECT_FALSE(fs::exists(file));

  lite.erase("readOnly");
  p.Ok("SaveDatabase", {lite});
  EXPECT_EQ(p.Ok("ConnectDatabase", {id})["message"], "已连接 SQLite：" + file.string());
  EXPECT_TRUE(fs::exists(file));
  EXPECT_EQ(p.Quit(), 0);
}

// A file that is no database, and a server that is not there: clear answers, nothing stored changes.
TEST(DatabaseClient, BadTargetsAnswerClearly) {
  Sandbox box;
  Process p(box);
  const fs::path junk = box.Dir() / "junk.db";
  std::ofstream(junk) << std::string(4096, 'x');
  int64_t lite = p.Ok("SaveDatabase", {profile("junk", "sqlite", "", 0, "", "", junk.string())});
  json r = p.Ok("ConnectDatabase", {lite});
  EXPECT_EQ(r["ok"], false);
  EXPECT_EQ(r["message"], "file is not a database");
  EXPECT_EQ(fs::file_size(junk), 4096u);

  int64_t closed = p.Ok("SaveDatabase", {profile("closed", "mysql", "127.0.0.1", 1, "root", "pw-closed-9", "")});
  json c = p.Ok("ConnectDatabase", {closed});
  EXPECT_EQ(c["ok"], false);
  EXPECT_EQ(c["message"], "无法连接主机：请检查 IP、端口，以及目标服务是否已启动") << c.dump();
  EXPECT_EQ(c["kind"], "ping");
  json probe = p.Ok("CheckDatabaseOnline", {closed});
  EXPECT_EQ(probe["online"], false);
  EXPECT_EQ(probe["id"], closed);

  int64_t folder = p.Ok("SaveDatabase", {profile("folder", "sqlite", "", 0, "", "", box.Dir().string())});
  json f = p.Ok("CheckDatabaseOnline", {folder});
  EXPECT_EQ(f["online"], false);
  EXPECT_EQ(f["message"], "路径是文件夹，不是数据库文件");
  EXPECT_EQ(p.Ok("CheckDatabaseOnline", {lite})["message"], "文件可访问");
  EXPECT_EQ(p.Ok("ListDatabases").size(), 3u);
  EXPECT_EQ(p.Quit(), 0);
  EXPECT_EQ(box.DiagLog().find("pw-closed-9"), std::string::npos);
}

// A Redis profile against the password-protected test server (scripts/services.sh): commands,
// tree, preview and description, the grid's refusals, and a key that is no text.
TEST(DatabaseClient, RedisProfileOverTheBridge) {
  const char* port = std::getenv("PELLMOR_TEST_REDIS_AUTH_PORT");
  const char* password = std::getenv("PELLMOR_TEST_REDIS_PASSWORD");
  if (!port || !password) GTEST_SKIP() << "PELLMOR_TEST_REDIS_AUTH_PORT is not set (no Redis server)";
  Sandbox box;
  Process p(box);
  int64_t id = p.Ok("SaveDatabase", {profile("cache", "redis", "127.0.0.1", std::stoi(port), "", password, "11")});
  json ping = p.Ok("ConnectDatabase", {id});
  EXPECT_EQ(ping["message"], std::string("已连接 Redis：127.0.0.1:") + port) << ping.dump();

  EXPECT_EQ(p.Ok("QueryDatabase", {id, "flushdb"})["rows"], json::parse(R"([["OK"]])"));
  json set = p.Ok("QueryDatabase", {id, "set \"a b\" 1"});
  EXPECT_EQ(set["kind"], "redis");
  EXPECT_EQ(set["columns"], json::array({"result"}));
  // The page only sends UTF-8; the server makes the key that is none.
  p.Ok("QueryDatabase", {id, "eval \"redis.call('set', 'bin' .. string.char(255), 2)\" 0"});
  EXPECT_EQ(p.Ok("QueryDatabase", {id, "get"})["message"],
            "Redis 错误：ERR wrong number of arguments for 'get' command");

  json tree = p.Ok("ListDatabaseObjects", {id});
  EXPECT_EQ(tree["message"], "2 个键");
  std::vector<std::string> names;
  for (const json& n : tree["nodes"][0]["children"]) names.push_back(n["name"]);
  std::sort(names.begin(), names.end());
  // The bridge writes the byte that is no UTF-8 as U+FFFD.
  EXPECT_EQ(names, (std::vector<std::string>{"a b", "bin\uFFFD"})) << tree.dump();

  json preview = p.Ok("BrowseDatabaseObject", {id, "key", "a b", 0});
  EXPECT_EQ(preview["rows"], json::parse(R"([["a b","1"]])"));
  EXPECT_FALSE(preview.contains("editable"));
  EXPECT_EQ(p.Ok("DescribeDatabaseObject", {id, "key", "a b"})["rows"][2], json::array({"ttl", "无过期"}));
  EXPECT_EQ(p.Ok("GetDatabasePrimaryKeys", {id, "a b"}), json::array());
  json update = p.Ok("UpdateDatabaseCell", {id, "a b", {"k"}, {"1"}, "v", "2"});
  EXPECT_EQ(update["message"], "当前引擎不支持网格编辑");
  EXPECT_EQ(update["kind"], "update");
  EXPECT_EQ(p.Quit(), 0);
  EXPECT_EQ(box.DiagLog().find(password), std::string::npos);
}

// A MongoDB profile against the wire-protocol stand-in of tests/fixtures: documents reach the page
// as relaxed Extended JSON, and the grid's refusals hold.
TEST(DatabaseClient, MongoProfileOverTheBridge) {
  fixture::MongoWire server;
  server.Add("shop", "users", {R"({"_id": 1, "name": "<b>张三</b>"})", R"({"_id": 2})"});
  Sandbox box;
  Process p(box);
  int64_t id = p.Ok("SaveDatabase", {profile("docs", "mongodb", "127.0.0.1", server.Port(), "", "", "shop")});
  EXPECT_EQ(p.Ok("ConnectDatabase", {id})["message"], "已连接 MongoDB：127.0.0.1:" + std::to_string(server.Port()));
  json tree = p.Ok("ListDatabaseObjects", {id});
  EXPECT_EQ(tree.dump(), R"({"message":"1 个集合","nodes":[{"children":[{"kind":"collection","name":"users"}],)"
                         R"("kind":"folder","name":"集合"}],"ok":true})");
  json docs = p.Ok("QueryDatabase", {id, "users"});
  EXPECT_EQ(docs["kind"], "mongo");
  EXPECT_EQ(docs["rows"][0][0], R"({ "_id" : 1, "name" : "<b>张三</b>" })") << docs.dump();
  EXPECT_EQ(p.Ok("BrowseDatabaseObject", {id, "collection", "users", 1})["message"], "1 条");
  EXPECT_EQ(p.Ok("GetDatabasePrimaryKeys", {id, "users"}), json::array());
  EXPECT_EQ(p.Ok("DeleteDatabaseRow", {id, "users", {"_id"}, {"1"}})["message"], "当前引擎不支持网格删行");
  EXPECT_EQ(p.Quit(), 0);
}

}  // namespace
}  // namespace apitest

// Read-only profiles and cancelling a running query, through the bridge of the running binary
// against the MariaDB, PostgreSQL and Redis servers of scripts/services.sh.
#include <future>

#include "api/db_profiles.h"
#include "api/harness.h"
#include "platform/files.h"

namespace apitest {
namespace {

struct Server {
  const char* engine;
  const char* portVariable;
  const char* sleep30;
  const char* stillRunning;  // counts sessions still running sleep30
};

const Server kServers[] = {
    {"postgres", "PELLMOR_TEST_POSTGRES_PORT", "SELECT pg_sleep(30)",
     "SELECT count(*) FROM pg_stat_activity WHERE state = 'active' AND query LIKE 'SELECT pg_' || 'sleep(30)%'"},
    {"mariadb", "PELLMOR_TEST_MARIADB_PORT", "SELECT SLEEP(30)",
     "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE INFO LIKE CONCAT('SELECT SLE', 'EP(30)%')"},
};

json profile(const std::string& engine, const std::string& port, bool readOnly) {
  json p = TestServerProfile(engine + (readOnly ? "-ro" : ""), engine, std::stoi(port));
  if (readOnly) p["readOnly"] = true;
  return p;
}

// One call on a connection of its own, so it can run beside another call of the test.
json callAlone(const Process& p, const std::string& method, std::initializer_list<json> list) {
  const json args = json::array_t(list);
  httplib::Client c("127.0.0.1", p.Port());
  c.set_read_timeout(60, 0);
  json body{{"method", method}, {"args", args}};
  auto res = c.Post("/api/call", {{"X-Pellmor-Token", p.Token()}}, body.dump(), "application/json");
  return res && res->status == 200 ? json::parse(res->body) : json{{"ok", false}};
}

TEST(DatabaseGuards, ReadOnlyProfileRefusesChangesAndStillReads) {
  Sandbox box;
  Process p(box);
  for (const Server& s : kServers) {
    const std::string port = platform::EnvValue(s.portVariable);
    if (port.empty()) continue;
    SCOPED_TRACE(s.engine);
    const int64_t rw = p.Ok("SaveDatabase", {profile(s.engine, port, false)});
    const int64_t ro = p.Ok("SaveDatabase", {profile(s.engine, port, true)});
    const std::string table = std::string("guard_") + s.engine;
    p.Ok("QueryDatabase", {rw, "DROP TABLE IF EXISTS " + table});
    EXPECT_EQ(p.Ok("QueryDatabase", {rw, "CREATE TABLE " + table + " (id INT PRIMARY KEY, name VARCHAR(9)); " +
                                             "INSERT INTO " + table + " VALUES (1, 'a')"})["ok"],
              true);

    json del = p.Ok("QueryDatabase", {ro, "DELETE FROM " + table});
    EXPECT_EQ(del["ok"], false) << del.dump();
    json update = p.Ok("UpdateDatabaseCell", {ro, table, {"id"}, {"1"}, "name", "b"});
    EXPECT_EQ(update["message"], "只读连接，不能修改数据");
    json preview = p.Ok("BrowseDatabaseObject", {ro, "table", table, 0});
    EXPECT_EQ(preview["rows"], json::parse(R"([["1","a"]])")) << preview.dump();
    EXPECT_FALSE(preview.contains("editable"));
    EXPECT_EQ(p.Ok("BrowseDatabaseObject", {rw, "table", table, 0})["editable"], true);
    p.Ok("QueryDatabase", {rw, "DROP TABLE " + table});
  }

  const std::string redisPort = platform::EnvValue("PELLMOR_TEST_REDIS_PORT");
  if (!redisPort.empty()) {
    json r = profile("redis", redisPort, true);
    r["username"] = r["password"] = r["dbName"] = "";
    const int64_t ro = p.Ok("SaveDatabase", {r});
    EXPECT_EQ(p.Ok("QueryDatabase", {ro, "SET guard 1"})["message"], "只读连接，不能修改数据");
    EXPECT_EQ(p.Ok("QueryDatabase", {ro, "EXISTS guard"})["rows"], json::parse(R"([["0"]])"));
    EXPECT_EQ(p.Ok("QueryDatabase", {ro, "eval \"return redis.call('set', 'guard', 2)\" 0"})["message"],
              "只读连接，不能修改数据");
    EXPECT_EQ(p.Ok("QueryDatabase", {ro, "eval_ro \"return 7\" 0"})["rows"], json::parse(R"([["7"]])"));
  }
  // The flag survives the store: listed as set, and left out of every other profile.
  for (const json& d : p.Ok("ListDatabases"))
    EXPECT_EQ(d.contains("readOnly"), d["name"].get<std::string>().ends_with("-ro"));
  EXPECT_EQ(p.Quit(), 0);
}

TEST(DatabaseGuards, CancelStopsTheRunningStatementOnTheServer) {
  Sandbox box;
  Process p(box);
  bool ran = false;
  for (const Server& s : kServers) {
    const std::string port = platform::EnvValue(s.portVariable);
    if (port.empty()) continue;
    ran = true;
    SCOPED_TRACE(s.engine);
    const int64_t id = p.Ok("SaveDatabase", {profile(s.engine, port, false)});
    const auto start = std::chrono::steady_clock::now();
    auto running = std::async(std::launch::async, [&] {
      return callAlone(p, "QueryDatabase", {id, s.sleep30, "run-1"});
    });
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_TRUE(p.Ok("CancelDatabaseQuery", {"run-1"}).is_null());
    json answer = running.get();
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(answer["result"]["message"], "已取消") << answer.dump();
    EXPECT_EQ(answer["result"]["ok"], false);
    EXPECT_LT(took, std::chrono::seconds(10));
    EXPECT_EQ(p.Ok("QueryDatabase", {id, s.stillRunning})["rows"], json::parse(R"([["0"]])"));
    // An id that runs nothing is no error; a query without an id is as before.
    EXPECT_TRUE(p.Ok("CancelDatabaseQuery", {"run-1"}).is_null());
    EXPECT_EQ(p.Ok("QueryDatabase", {id, "SELECT 1"})["ok"], true);
  }
  if (!ran) GTEST_SKIP() << "no MariaDB or PostgreSQL server";
  EXPECT_EQ(p.Quit(), 0);
}

}  // namespace
}  // namespace apitest

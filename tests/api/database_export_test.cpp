// CSV export of a database profile's rows through the save dialog, as the page answers it: every
// row of a table or query streamed from a real SQLite file and a real PostgreSQL server
// (scripts/services.sh; skipped without it), NULL as an empty field or as the text NULL.
#include <algorithm>

#include "api/fake_programs.h"
#include "api/harness.h"
#include "platform/files.h"

namespace apitest {
namespace {

json sqliteProfile(const fs::path& file) {
  return json{{"id", 0},         {"name", "lite"},         {"engine", "sqlite"}, {"host", ""},
              {"port", 0},       {"username", ""},         {"password", ""},     {"dbName", file.string()},
              {"groupName", ""}, {"createIfMissing", true}};
}

// ExportDatabaseCSV answered in the save dialog with the path ("" cancels); the call's answer.
json exportTo(Process& p, EventStream& events, json args, const std::string& path) {
  PendingCall call(p, "ExportDatabaseCSV", std::move(args));
  auto ev = events.Next("shell:dialog");
  if (!ev) return json{{"error", "no dialog"}};
  EXPECT_EQ((*ev)[0]["kind"], "saveFile");
  EXPECT_EQ((*ev)[0]["title"], "导出 CSV");
  p.Ok("ShellAnswerDialog", {(*ev)[0]["id"], path});
  json answer = call.Answer();
  return answer.contains("result") ? answer["result"] : answer;
}

// The files of the folder (a failed export leaves neither the file nor its temporary file).
std::vector<std::string> filesIn(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(DatabaseExport, SQLiteTableAndQueryExportEveryRow) {
  Sandbox box;
  Process p(box);
  const int64_t id = p.Ok("SaveDatabase", {sqliteProfile(box.Dir() / "shop.db")});
  json made =
      p.Ok("QueryDatabase", {id,
                             "CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, note TEXT); "
                             "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
                             "INSERT INTO t SELECT i, 'n,' || i, CASE WHEN i % 2 THEN NULL ELSE '' END FROM n"});
  ASSERT_EQ(made["ok"], true) << made.dump();
  const fs::path out = box.Dir() / "out";
  fs::create_directories(out);
  EventStream events(p);

  json r = exportTo(p, events, {id, "t", "t", "", false}, (out / "t").string());
  EXPECT_EQ(r["ok"], true) << r.dump();
  EXPECT_EQ(r["message"], "已导出 3000 行：" + (out / "t.csv").string());
  EXPECT_EQ(r["affected"], 3000);
  std::vector<std::string> rows = lines(slurp(out / "t.csv"));
  ASSERT_EQ(rows.size(), 3001u);
  EXPECT_EQ(rows[0], "\xEF\xBB\xBFid,name,note");
  EXPECT_EQ(rows[1], "1,\"n,1\",");
  EXPECT_EQ(rows[3000], "3000,\"n,3000\",");

  r = exportTo(p, events, {id, "q", "", " SELECT id, note FROM t WHERE id <= 3 ORDER BY id; ", true},
               (out / "q.csv").string());
  EXPECT_EQ(r["message"], "已导出 3 行：" + (out / "q.csv").string());
  EXPECT_EQ(slurp(out / "q.csv"), "\xEF\xBB\xBFid,note\n1,NULL\n2,\n3,NULL\n");

  // An export only reads: a statement that writes is refused and changes nothing; a script of
  // several statements, a failing query and a cancelled dialog leave no file behind.
  const std::pair<json, std::string> refused[] = {
      {{id, "x", "", "DELETE FROM t", false}, "只读连接，不能修改数据"},
      {{id, "x", "", "SELECT 1; SELECT 2", false}, "只能导出一条查询语句的结果，请选中要导出的那一条"},
      {{id, "x", "", "SELECT * FROM missing", false}, "no such table: missing"},
      {{id, "x", "missing", "", false}, "no such table: missing"},
  };
  for (const auto& [args, message] : refused) {
    r = exportTo(p, events, args, (out / "x.csv").string());
    EXPECT_EQ(r["ok"], false) << args.dump();
    EXPECT_EQ(r["message"], message) << args.dump();
  }
  r = exportTo(p, events, {id, "t", "t", "", false}, "");
  EXPECT_EQ(r["message"], "已取消");
  r = exportTo(p, events, {id, "t", "t", "", false}, (out / "gone" / "t.csv").string());
  EXPECT_EQ(r["message"].get<std::string>().rfind("无法写入", 0), 0u) << r.dump();
  EXPECT_EQ(filesIn(out), (std::vector<std::string>{"q.csv", "t.csv"}));
  EXPECT_EQ(p.Ok("QueryDatabase", {id, "SELECT COUNT(*) FROM t"})["rows"], json::parse(R"([["3000"]])"));
  EXPECT_EQ(p.Err("ExportDatabaseCSV", {id + 9, "t", "t", "", false}), "数据库连接不存在");
  EXPECT_EQ(p.Quit(), 0);
}

TEST(DatabaseExport, ShownRowsGoToTheChosenFile) {
  Sandbox box;
  Process p(box);
  EventStream events(p);
  const fs::path file = box.Dir() / "grid.csv";
  {
    PendingCall call(p, "ExportDatabaseResult",
                     {"结果", json::array({"a", "b"}), json::array({json::array({"1", "x,y"})})});
    auto ev = events.Next("shell:dialog");
    ASSERT_TRUE(ev.has_value());
    EXPECT_EQ((*ev)[0]["defaultName"], "结果.csv");
    p.Ok("ShellAnswerDialog", {(*ev)[0]["id"], file.string()});
    EXPECT_EQ(call.Answer()["result"], file.string());
  }
  EXPECT_EQ(slurp(file),
            "\xEF\xBB\xBF"
            "a,b\n1,\"x,y\"\n");
  {
    PendingCall call(p, "ExportDatabaseResult", {"结果", json::array({"a"}), json::array()});
    auto ev = events.Next("shell:dialog");
    ASSERT_TRUE(ev.has_value());
    p.Ok("ShellAnswerDialog", {(*ev)[0]["id"], ""});
    EXPECT_EQ(call.Answer()["result"], "");
  }
  EXPECT_EQ(p.Err("ExportDatabaseResult", {"t", json::array(), json::array()}), "没有可导出的结果");
  EXPECT_FALSE(fs::exists(box.Dir() / "导出"));
  EXPECT_EQ(p.Quit(), 0);
}

TEST(DatabaseExport, PostgresQueryStreamsEveryRow) {
  const std::string port = platform::EnvValue("PELLMOR_TEST_POSTGRES_PORT");
  if (port.empty()) GTEST_SKIP() << "PELLMOR_TEST_POSTGRES_PORT is not set (no PostgreSQL server)";
  Sandbox box;
  Process p(box);
  json pg{{"id", 0},
          {"name", "pg"},
          {"engine", "postgres"},
          {"host", "127.0.0.1"},
          {"port", std::stoi(port)},
          {"username", platform::EnvValue("PELLMOR_TEST_DB_USER")},
          {"password", platform::EnvValue("PELLMOR_TEST_DB_PASSWORD")},
          {"dbName", platform::EnvValue("PELLMOR_TEST_DB_NAME")},
          {"groupName", ""}};
  const int64_t id = p.Ok("SaveDatabase", {pg});
  EventStream events(p);
  const fs::path file = box.Dir() / "pg.csv";
  json r = exportTo(p, events,
                    {id, "pg", "",
                     "SELECT i, CASE WHEN i % 1000 = 0 THEN NULL ELSE 'v' || i END AS v "
                     "FROM generate_series(1, 20000) AS i",
                     false},
                    file.string());
  EXPECT_EQ(r["message"], "已导出 20000 行：" + file.string()) << r.dump();
  std::vector<std::string> rows = lines(slurp(file));
  ASSERT_EQ(rows.size(), 20001u);
  EXPECT_EQ(rows[0], "\xEF\xBB\xBFi,v");
  EXPECT_EQ(rows[999], "999,v999");
  EXPECT_EQ(rows[1000], "1000,");
  // The server session is read-only for the export.
  r = exportTo(p, events, {id, "pg", "", "CREATE TABLE pellmor_export_probe AS SELECT 1 AS x", false},
               (box.Dir() / "no.csv").string());
  EXPECT_EQ(r["ok"], false);
  EXPECT_FALSE(fs::exists(box.Dir() / "no.csv"));
  EXPECT_EQ(p.Quit(), 0);
}

}  // namespace
}  // namespace apitest

// One contract suite run against every SQL engine: SQLite on a file of the test, and the MariaDB
// and PostgreSQL servers that scripts/services.sh starts on loopback (their ports come in
// PELLMOR_TEST_MARIADB_PORT and PELLMOR_TEST_POSTGRES_PORT; without them, as in a local unit
// run, those engines are skipped). Each test works on tables of its own name prefix, so tests
// running side by side on one server never meet.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "dbquery/csv.h"
#include "dbquery/handle.h"
#include "dbquery/mutate.h"
#include "dbquery/objects.h"
#include "dbquery/open.h"
#include "dbquery/run.h"

namespace dbquery {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;
using Grid = std::vector<Strings>;

// What differs between the engines, in one place.
struct Engine {
  std::string name;          // the profile's engine, or that engine + "_" + the path
  const char* portVariable;  // nullptr: no server needed
  std::string doubleType, timeType, blobType;
  std::string blobOf16;       // a literal of 16 bytes that are no text
  std::string tableComment;   // "%s" is the table; "" when the engine has no comments
  Strings compositeKeyOrder;  // of PRIMARY KEY (b, a) over columns a, b, c
  std::string longStatement;
  std::string stillRunning;  // counts server sessions running longStatement; "" for a file
  std::string hint;          // the profile's version hint
};

const Engine kEngines[] = {
    {"sqlite", nullptr, "DOUBLE", "DATETIME", "BLOB", "x'fffefdfcfbfaf9f8f7f6f5f4f3f2f1f0'", "", Strings{"b", "a"},
     "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT count(*) FROM c", "", ""},
    {"mariadb", "PELLMOR_TEST_MARIADB_PORT", "DOUBLE", "DATETIME", "BLOB", "x'fffefdfcfbfaf9f8f7f6f5f4f3f2f1f0'",
     "ALTER TABLE {} COMMENT = '订单表'", Strings{"a", "b"}, "SELECT SLEEP(60)",
     "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE INFO LIKE CONCAT('SELECT SLE', 'EP(60)%')", ""},
    // The legacy path for servers older than 4.1: the "MySQL ODBC 3.51 Driver" (here the MariaDB
    // ODBC driver registered under that name by scripts/services.sh) with the latin1 character
    // set, the tree from SHOW TABLE STATUS and columns from SHOW COLUMNS.
    {"mariadb_odbc", "PELLMOR_TEST_MARIADB_PORT", "DOUBLE", "DATETIME", "BLOB", "x'fffefdfcfbfaf9f8f7f6f5f4f3f2f1f0'",
     "ALTER TABLE {} COMMENT = '订单表'", Strings{"a", "b"}, "SELECT SLEEP(60)",
     "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE INFO LIKE CONCAT('SELECT SLE', 'EP(60)%')", "4.0"},
    {"postgres", "PELLMOR_TEST_POSTGRES_PORT", "DOUBLE PRECISION", "TIMESTAMP", "BYTEA",
     "'\\xfffefdfcfbfaf9f8f7f6f5f4f3f2f1f0'::bytea", "COMMENT ON TABLE {} IS '订单表'", Strings{"a", "b"},
     "SELECT pg_sleep(60)",
     "SELECT count(*) FROM pg_stat_activity WHERE state = 'active' AND query LIKE 'SELECT pg_' || 'sleep(60)%'", ""},
};

void PrintTo(const Engine& e, std::ostream* os) { *os << e.name; }

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

class Contract : public ::testing::TestWithParam<Engine> {
 protected:
  void SetUp() override {
    const Engine& e = GetParam();
    std::random_device rd;
    prefix_ = fmt::format("c{:08x}_", rd());
    if (!e.portVariable) {
      // Every imported row is its own transaction: on a memory file system its sync costs nothing.
      const char* base = std::getenv("PELLMOR_TEST_TMP");
      fs::path root = fs::is_directory("/dev/shm") ? fs::path("/dev/shm")
                      : base && *base              ? fs::path(base)
                                                   : fs::temp_directory_path();
      dir_ = root / ("pellmor-dbq-" + prefix_);
      fs::create_directories(dir_);
      p_.Engine = "sqlite";
      p_.DBName = (dir_ / "data.db").string();
      return;
    }
    const std::string port = env(e.portVariable);
    if (port.empty()) GTEST_SKIP() << e.portVariable << " is not set (no " << e.name << " server)";
    p_.Engine = e.name.substr(0, e.name.find('_'));
    p_.ServerVersion = e.hint;
    p_.Host = "127.0.0.1";
    p_.Port = std::stoi(port);
    p_.Username = env("PELLMOR_TEST_DB_USER");
    p_.Password = env("PELLMOR_TEST_DB_PASSWORD");
    p_.DBName = env("PELLMOR_TEST_DB_NAME");
  }
  void TearDown() override {
    for (auto it = made_.rbegin(); it != made_.rend(); ++it) (void)dbquery::Run(*it, p_);
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  // A name of this test; `drop` undoes what creates it.
  std::string name(const std::string& base, const std::string& kind = "TABLE") {
    std::string n = prefix_ + base;
    made_.push_back(fmt::format("DROP {} {}", kind, n));
    return n;
  }
  Result ok(const std::string& script) {
    Result r = dbquery::Run(script, p_);
    EXPECT_TRUE(r.OK) << script << "\n" << r.Message;
    return r;
  }
  Grid rows(const std::string& sql) {
    Result r = ok(sql);
    return r.Rows.value_or(Grid{});
  }
  std::string scalar(const std::string& sql) {
    Grid g = rows(sql);
    return g.empty() || g[0].empty() ? "<none>" : g[0][0];
  }
  // The server's count of sessions still running the long statement, once it drops to "0" or
  // after 3 s: a killed statement leaves the server's list a moment after its client is told.
  std::string stillRunning(const Engine& e) {
    std::string n = scalar(e.stillRunning);
    for (int i = 0; i < 30 && n != "0"; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      n = scalar(e.stillRunning);
    }
    return n;
  }
  // id INT primary key and a text column.
  std::string people() {
    std::string t = name("people");
    ok(fmt::format("CREATE TABLE {} (id INT PRIMARY KEY, name VARCHAR(20))", t));
    return t;
  }

  ConnParams p_;
  std::string prefix_;
  fs::path dir_;
  Strings made_;
};

TEST_P(Contract, ScriptsAggregateAndStopAtTheFailingStatement) {
  const std::string t = people();
  Result two = ok("SELECT 1; SELECT 2");
  EXPECT_EQ(two.Message, "共 2 条 · 1 行；1 行");
  EXPECT_EQ(two.Rows, (Grid{{"2"}}));
  EXPECT_EQ(two.Kind, "query");

  Result r = dbquery::Run(fmt::format("INSERT INTO {0} VALUES (1, 'a'); INSERT INTO {0} VALUES (1, 'dup'); "
                                      "INSERT INTO {0} VALUES (3, 'c')",
                                      t),
                          p_);
  EXPECT_FALSE(r.OK);
  EXPECT_EQ(r.Message.rfind("第 2 条失败: ", 0), 0u) << r.Message;
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM " + t), "1");

  ok(fmt::format("INSERT INTO {0} VALUES (2, 'b'); INSERT INTO {0} VALUES (4, 'd')", t));
  Result ex = ok(fmt::format("UPDATE {0} SET name = 'z' WHERE id > 1; DELETE FROM {0} WHERE id = 99", t));
  EXPECT_EQ(ex.Kind, "exec");
  EXPECT_EQ(ex.Affected, 2);
  EXPECT_FALSE(ex.Columns.has_value());
  EXPECT_EQ(ex.Message, "共 2 条 · 影响 2 行；影响 0 行");

  // A query after a change keeps the grid and counts the change.
  Result mixed = ok(fmt::format("DELETE FROM {0} WHERE id = 4; SELECT name FROM {0} -- it's; one\nORDER BY id", t));
  EXPECT_EQ(mixed.Affected, 1);
  EXPECT_EQ(mixed.Rows, (Grid{{"a"}, {"z"}}));
  EXPECT_EQ(ok("-- a comment first\nSELECT 1").Message, "影响 0 行");
}

TEST_P(Contract, CellsOfEveryKindAndTheRowCap) {
  const Engine& e = GetParam();
  const std::string t = name("cells");
  ok(fmt::format("CREATE TABLE {} (id INT PRIMARY KEY, b {}, n VARCHAR(10), d {}, t {})", t, e.blobType, e.doubleType,
                 e.timeType));
  ok(fmt::format("INSERT INTO {} VALUES (1, {}, NULL, 0.1, '2024-03-05 06:07:08')", t, e.blobOf16));
  ok(fmt::format("INSERT INTO {} (id, b, n) VALUES (2, NULL, 'NULL')", t));
  Result r = ok(fmt::format("SELECT * FROM {} ORDER BY id", t));
  EXPECT_EQ(r.Columns, (Strings{"id", "b", "n", "d", "t"}));
  EXPECT_EQ(r.Rows, (Grid{{"1", "（二进制 · 16 字节）", "NULL", "0.1", "2024-03-05 06:07:08"},
                          {"2", "NULL", "NULL", "NULL", "NULL"}}));

  Result big = ok("WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s WHERE n < 501) SELECT n FROM s");
  ASSERT_TRUE(big.Rows.has_value());
  EXPECT_EQ(big.Rows->size(), 500u);
  EXPECT_EQ(big.Message, "500 行（已截断）");
}

TEST_P(Contract, TreeDescribeAndKeys) {
  const Engine& e = GetParam();
  const std::string b = name("b"), a = name("a");
  ok(fmt::format("CREATE TABLE {} (id INT PRIMARY KEY)", b));
  ok(fmt::format("CREATE TABLE {} (a INT NOT NULL, b INT NOT NULL, c VARCHAR(5), PRIMARY KEY (b, a))", a));
  const std::string v = name("v", "VIEW");
  ok(fmt::format("CREATE VIEW {} AS SELECT c FROM {}", v, a));
  if (!e.tableComment.empty()) ok(fmt::format(fmt::runtime(e.tableComment), a));

  ObjectsResult tree = ListObjects(p_);
  ASSERT_TRUE(tree.OK) << tree.Message;
  ASSERT_TRUE(tree.Nodes.has_value());
  ASSERT_EQ(tree.Nodes->size(), 2u);
  EXPECT_EQ((*tree.Nodes)[0].Name, "表");
  EXPECT_EQ((*tree.Nodes)[1].Name, "视图");
  Strings tables, views;
  std::string commentOfA;
  for (const auto& n : (*tree.Nodes)[0].Children)
    if (n.Name.rfind(prefix_, 0) == 0) {
      tables.push_back(n.Name);
      if (n.Name == a) commentOfA = n.Comment;
      EXPECT_EQ(n.Kind, "table");
      EXPECT_EQ(n.Schema, p_.Engine == "postgres" ? "public" : "");
    }
  for (const auto& n : (*tree.Nodes)[1].Children)
    if (n.Name.rfind(prefix_, 0) == 0) views.push_back(n.Name);
  EXPECT_EQ(tables, (Strings{a, b}));
  EXPECT_EQ(views, (Strings{v}));
  EXPECT_EQ(commentOfA, e.tableComment.empty() ? "" : "订单表");

  auto keys = PrimaryKeys(a, p_);
  ASSERT_TRUE(keys.has_value()) << keys.error().message;
  EXPECT_EQ(*keys, e.compositeKeyOrder);

  Result d = DescribeObject("table", a, p_);
  ASSERT_TRUE(d.OK) << d.Message;
  ASSERT_TRUE(d.Rows.has_value());
  ASSERT_EQ(d.Rows->size(), 3u);
  const size_t nameColumn = p_.Engine == "sqlite" ? 1 : 0;
  EXPECT_EQ((*d.Rows)[2][nameColumn], "c");
  EXPECT_EQ(DescribeObject("table", "  ", p_).Message, "未指定对象");

  // A view previews read-only; a table with a key becomes editable.
  Result bv = BrowseObject("view", v, 0, p_);
  EXPECT_TRUE(bv.OK) << bv.Message;
  EXPECT_FALSE(bv.Editable);
  Result bt = BrowseObject("table", a, 1000, p_);
  EXPECT_TRUE(bt.OK) << bt.Message;
  EXPECT_TRUE(bt.Editable);
  EXPECT_EQ(bt.Table, a);
  EXPECT_EQ(bt.PrimaryKeys, e.compositeKeyOrder);
}

TEST_P(Contract, RowEditingByKey) {
  const std::string t = people();
  ok(fmt::format("INSERT INTO {} VALUES (7, 'x')", t));

  Result set = UpdateCell(t, {"id"}, {"7"}, p_, "name", "NULL");
  EXPECT_TRUE(set.OK) << set.Message;
  EXPECT_EQ(set.Message, "已更新 1 行");
  EXPECT_EQ(scalar(fmt::format("SELECT COUNT(*) FROM {} WHERE name IS NULL", t)), "1");
  EXPECT_TRUE(UpdateCell(t, {"id"}, {"7"}, p_, "name", "null").OK);
  EXPECT_EQ(scalar("SELECT name FROM " + t), "null");
  EXPECT_EQ(UpdateCell(t, {"id"}, {"8"}, p_, "name", "q").Message, "已更新 0 行");
  EXPECT_EQ(UpdateCell(t, {"id"}, {"7"}, p_, "ID", "8").Message, "不能直接修改主键列");

  // A hostile column or table name still names one (missing) object: the table survives.
  Result evil = UpdateCell(t, {"id"}, {"7"}, p_, "name = 'pwned', id", "q");
  EXPECT_FALSE(evil.OK);
  EXPECT_FALSE(InsertRow(t + "; DROP TABLE " + t, {"id"}, {"1"}, p_).OK);
  EXPECT_EQ(scalar("SELECT name FROM " + t), "null");

  Result ins = InsertRow(t, {" id ", "name"}, {"9", "NULL"}, p_);
  EXPECT_TRUE(ins.OK) << ins.Message;
  EXPECT_EQ(ins.Message, "已插入 1 行");
  EXPECT_EQ(InsertRow(t, {"id", "name", "x"}, {"1", "2"}, p_).Message, "列与值数量不一致");
  Result del = DeleteRow(t, {"id"}, {"9"}, p_);
  EXPECT_EQ(del.Message, "已删除 1 行");
  EXPECT_EQ(del.Kind, "delete");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM " + t), "1");
}

TEST_P(Contract, CSVImportKeepsTheRowsBeforeAFailure) {
  const std::string t = people();
  // A header that does not name the table's columns, once each, writes nothing.
  const std::pair<std::string, std::string> refused[] = {
      {"id,,name\n1,a,b\n", "CSV 表头第 2 列为空"},
      {"id,t.name\n1,a\n", "CSV 表头第 2 列「t.name」不是表「" + t + "」的列"},
      {"id,nome\n1,a\n", "CSV 表头第 2 列「nome」不是表「" + t + "」的列"},
      {"id,name,ID\n1,a,2\n", "CSV 表头第 3 列「ID」重复"},
  };
  for (const auto& [csv, message] : refused) {
    Result bad = ImportCSV(t, csv, p_);
    EXPECT_FALSE(bad.OK);
    EXPECT_EQ(bad.Message, message);
    EXPECT_EQ(bad.Affected, 0);
  }
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM " + t), "0");

  Result r = ImportCSV(t, "ID,Name\n1,a,ignored\n2,NULL\n3\n4,null\n1,dup\n6,f\n", p_);
  EXPECT_FALSE(r.OK);
  EXPECT_EQ(r.Message.rfind("第 5 行失败: ", 0), 0u) << r.Message;
  EXPECT_EQ(r.Affected, 4);
  EXPECT_EQ(r.Kind, "import");
  EXPECT_EQ(rows(fmt::format("SELECT id, COALESCE(name, '<null>') FROM {} ORDER BY id", t)),
            (Grid{{"1", "a"}, {"2", "<null>"}, {"3", ""}, {"4", "null"}}));

  std::string many = "id,name\n";
  for (int i = 100; i < 2600; ++i) many += fmt::format("{},n{}\n", i, i);
  Result capped = ImportCSV(t, many, p_);
  EXPECT_TRUE(capped.OK) << capped.Message;
  EXPECT_EQ(capped.Message, "已导入 2000 行（已达上限，后续未导入）");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM " + t), "2004");
  EXPECT_EQ(ImportCSV(t, "id,name\n", p_).Message, "已导入 0 行");
}

TEST_P(Contract, DeadlineCancelsTheStatementAndOthersGoOn) {
  const Engine& e = GetParam();
  fs::path other = fs::temp_directory_path() / (prefix_ + "other.db");
  ConnParams second;
  second.Engine = "sqlite";
  second.DBName = other.string();

  const auto start = Clock::now();
  auto running = std::async(std::launch::async,
                            [&] { return runSQL(e.longStatement, p_, start + std::chrono::milliseconds(1500)); });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const auto pingStart = Clock::now();
  Result ping = Ping(second);
  EXPECT_TRUE(ping.OK) << ping.Message;
  EXPECT_LT(elapsedMs(pingStart), 1000) << "a second profile waited for the first";

  Result r = running.get();
  const int64_t took = elapsedMs(start);
  EXPECT_FALSE(r.OK);
  EXPECT_EQ(r.Message, kDeadlineExceeded);
  EXPECT_GE(took, 1400);
  EXPECT_LT(took, 8000);
  if (!e.stillRunning.empty()) {
    EXPECT_EQ(stillRunning(e), "0") << "the statement still runs on the server";
  }
  fs::remove(other);
}

// A cancel from another thread stops the statement on the server at once, long before the
// deadline, through the same path the deadline takes.
TEST_P(Contract, CancelStopsTheStatementOnTheServer) {
  const Engine& e = GetParam();
  CancelScope* scope = nullptr;
  std::promise<void> started;
  const auto start = Clock::now();
  auto running = std::async(std::launch::async, [&] {
    CancelScope own;
    scope = &own;
    started.set_value();
    Result r = dbquery::Run(e.longStatement, p_);
    return std::make_pair(r, own.Cancelled());
  });
  started.get_future().wait();
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  scope->Cancel();
  auto [r, cancelled] = running.get();
  EXPECT_TRUE(cancelled);
  EXPECT_FALSE(r.OK) << r.Message;
  EXPECT_LT(elapsedMs(start), 6000) << "the statement ran on after the cancel";
  if (!e.stillRunning.empty()) {
    EXPECT_EQ(stillRunning(e), "0") << "the statement still runs on the server";
  }
}

// A read-only profile reads as before; the server (or, without a session setting, the statement
// kind) refuses changes, and the grid editing and CSV import refuse them before connecting.
TEST_P(Contract, ReadOnlyProfileRefusesChanges) {
  const std::string t = people();
  ok(fmt::format("INSERT INTO {} VALUES (1, 'a')", t));
  ConnParams ro = p_;
  ro.ReadOnly = true;

  Result read = dbquery::Run("SELECT name FROM " + t, ro);
  EXPECT_TRUE(read.OK) << read.Message;
  for (const std::string& change : {fmt::format("DELETE FROM {}", t), fmt::format("UPDATE {} SET name = 'b'", t),
                                    fmt::format("SELECT 1; INSERT INTO {} VALUES (2, 'c')", t)}) {
    Result r = dbquery::Run(change, ro);
    EXPECT_FALSE(r.OK) << change;
  }
  EXPECT_EQ(UpdateCell(t, {"id"}, {"1"}, ro, "name", "z").Message, kReadOnlyRefused);
  EXPECT_EQ(InsertRow(t, {"id", "name"}, {"5", "e"}, ro).Message, kReadOnlyRefused);
  EXPECT_EQ(DeleteRow(t, {"id"}, {"1"}, ro).Message, kReadOnlyRefused);
  EXPECT_EQ(ImportCSV(t, "id,name\n9,i\n", ro).Message, kReadOnlyRefused);
  Result preview = BrowseObject("table", t, 10, ro);
  EXPECT_TRUE(preview.OK) << preview.Message;
  EXPECT_FALSE(preview.Editable);
  EXPECT_EQ(rows(fmt::format("SELECT id, name FROM {}", t)), (Grid{{"1", "a"}}));
}

INSTANTIATE_TEST_SUITE_P(Engines, Contract, ::testing::ValuesIn(kEngines),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace dbquery

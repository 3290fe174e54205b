// One contract suite run against every SQL engine: SQLite on a file of the test, and the MariaDB
// and PostgreSQL servers that scripts/services.sh starts on loopback (their ports come in
// PELLMOR_TEST_MARIADB_PORT and PELLMOR_TEST_POSTGRES_PORT; without them, as in a local unit
// run, those engines are skipped). Each test works on tables of its own name prefix, so tests
// running side by side on one server never meet.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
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
#include "platform/files.h"
#include "unit/dbquery/peak_memory.h"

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
  std::string binaryKeyType;  // a binary type a primary key can have
  std::string tableComment;   // "%s" is the table; "" when the engine has no comments
  Strings compositeKeyOrder;  // of PRIMARY KEY (b, a) over columns a, b, c
  std::string longStatement;
  std::string stillRunning;  // counts server sessions running longStatement; "" for a file
  std::string hint;          // the profile's version hint
  Strings liftReadOnly;      // scripts that try to leave read-only and delete the rows of table "{}"
  std::string namingError;   // a statement whose error names the text "{}"
  std::string withDelete;    // "WITH ... DELETE" of the rows of "{}" from id 5 on; "" when the engine has none
  std::string hugeResult;    // 400,000 rows of 1 kB; "" when the client holds a whole result
};

const char* kWithDelete = "WITH d AS (SELECT 5 AS n) DELETE FROM {} WHERE id >= (SELECT n FROM d)";

const Strings kLiftMySQLReadOnly = {
    "SET SESSION TRANSACTION READ WRITE; DELETE FROM {}",
    "SET tx_read_only = 0; DELETE FROM {}",
    "SET @@session.tx_read_only = 0; DELETE FROM {}",
    "SET STATEMENT tx_read_only = 0 FOR DELETE FROM {}",
    "START TRANSACTION READ WRITE; DELETE FROM {}; COMMIT",
    "/*!40000 SET tx_read_only = 0 */; DELETE FROM {}",
    // Built from pieces no scan can see: the session is set read-only again before the DELETE.
    "PREPARE s FROM CONCAT('SET SESSION TRANSACTION READ', ' WRITE'); EXECUTE s; DELETE FROM {}",
};

const Engine kEngines[] = {
    {"sqlite", nullptr, "DOUBLE", "DATETIME", "BLOB", "x'fffefdfcfbfaf9f8f7f6f5f4f3f2f1f0'", "BLOB", "",
     Strings{"b", "a"}, "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT count(*) FROM c", "",
     "", Strings{"PRAGMA query_only=0; DELETE FROM {}", "PRAGMA main.query_only = false; DELETE FROM {}"},
     "SELECT * FROM \"{}\"", kWithDelete,
     "WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s WHERE n < 400000) SELECT n, printf('%.1000c', "
     "'x') FROM s"},
    {"mariadb", "PELLMOR_TEST_MARIADB_PORT", "DOUBLE", "DATETIME", "BLOB", "x'fffefdfcfbfaf9f8f7f6f5f4f3f2f1f0'",
     "VARBINARY(16)", "ALTER TABLE {} COMMENT = '订单表'", Strings{"a", "b"}, "SELECT SLEEP(60)",
     "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE INFO LIKE CONCAT('SELECT SLE', 'EP(60)%')", "",
     kLiftMySQLReadOnly, "SELECT * FROM `{}`", "", "SELECT seq, REPEAT('x', 1000) FROM seq_1_to_400000"},
    // The legacy path for servers older than 4.1: the "MySQL ODBC 3.51 Driver" (here the MariaDB
    // ODBC driver registered under that name by scripts/services.sh) with the latin1 character
    // set, the tree from SHOW TABLE STATUS and columns from SHOW COLUMNS.
    {"mariadb_odbc", "PELLMOR_TEST_MARIADB_PORT", "DOUBLE", "DATETIME", "BLOB", "x'fffefdfcfbfaf9f8f7f6f5f4f3f2f1f0'",
     "VARBINARY(16)", "ALTER TABLE {} COMMENT = '订单表'", Strings{"a", "b"}, "SELECT SLEEP(60)",
     "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE INFO LIKE CONCAT('SELECT SLE', 'EP(60)%')", "4.0",
     // The MariaDB driver standing in here holds whole results, whatever its options say.
     kLiftMySQLReadOnly, "SELECT * FROM `{}`", "", ""},
    {"postgres", "PELLMOR_TEST_POSTGRES_PORT", "DOUBLE PRECISION", "TIMESTAMP", "BYTEA",
     "'\\xfffefdfcfbfaf9f8f7f6f5f4f3f2f1f0'::bytea", "BYTEA", "COMMENT ON TABLE {} IS '订单表'", Strings{"a", "b"},
     "SELECT pg_sleep(60)",
     "SELECT count(*) FROM pg_stat_activity WHERE state = 'active' AND query LIKE 'SELECT pg_' || 'sleep(60)%'", "",
     Strings{"SET default_transaction_read_only = off; DELETE FROM {}",
             "SET SESSION CHARACTERISTICS AS TRANSACTION READ WRITE; DELETE FROM {}",
             "BEGIN READ WRITE; DELETE FROM {}; COMMIT", "START TRANSACTION READ WRITE; DELETE FROM {}; COMMIT",
             "BEGIN; SET TRANSACTION READ WRITE; DELETE FROM {}; COMMIT",
             "SELECT set_config('default_transaction_read_only', 'off', false); DELETE FROM {}",
             // Nothing names the setting: the session is set read-only again before the DELETE.
             "RESET ALL; DELETE FROM {}", "DISCARD ALL; DELETE FROM {}"},
     "SELECT '{}'::int", kWithDelete, "SELECT g, repeat('x', 1000) FROM generate_series(1, 400000) g"},
};

void PrintTo(const Engine& e, std::ostream* os) { *os << e.name; }

Result importText(const std::string& table, std::string_view csv, const ConnParams& p) {
  CSVReader reader(csv);
  return ImportCSV(table, reader, p);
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
      p_.CreateIfMissing = true;
      return;
    }
    const std::string port = platform::EnvValue(e.portVariable);
    if (port.empty()) GTEST_SKIP() << e.portVariable << " is not set (no " << e.name << " server)";
    p_.Engine = e.name.substr(0, e.name.find('_'));
    p_.ServerVersion = e.hint;
    p_.Host = "127.0.0.1";
    p_.Port = std::stoi(port);
    p_.Username = platform::EnvValue("PELLMOR_TEST_DB_USER");
    p_.Password = platform::EnvValue("PELLMOR_TEST_DB_PASSWORD");
    p_.DBName = platform::EnvValue("PELLMOR_TEST_DB_NAME");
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

  // A statement that starts like a query but returns no columns reports the rows it changed.
  if (!GetParam().withDelete.empty()) {
    ok(fmt::format("INSERT INTO {0} VALUES (5, 'e'); INSERT INTO {0} VALUES (6, 'f')", t));
    Result w = ok(fmt::format(fmt::runtime(GetParam().withDelete), t));
    EXPECT_EQ(w.Kind, "exec");
    EXPECT_EQ(w.Affected, 2);
    EXPECT_EQ(w.Message, "影响 2 行");
    EXPECT_FALSE(w.Columns.has_value());
  }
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
  // The text 'NULL' is no NULL cell.
  using Cells = std::vector<std::pair<size_t, size_t>>;
  EXPECT_EQ(r.Nulls, (Cells{{0, 2}, {1, 1}, {1, 3}, {1, 4}}));

  Result big = ok("WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s WHERE n < 501) SELECT n FROM s");
  ASSERT_TRUE(big.Rows.has_value());
  EXPECT_EQ(big.Rows->size(), 500u);
  EXPECT_EQ(big.Message, "500 行（已截断）");
}

// Text written by any client (for the ODBC path: by the direct one) reads, fails and edits as it
// was written, Latin-1 range and beyond.
TEST_P(Contract, TextReadsFailsAndEditsAsWritten) {
  const Engine& e = GetParam();
  const std::string t = name("words");
  ok(fmt::format("CREATE TABLE {} (w VARCHAR(40) PRIMARY KEY, n VARCHAR(40))", t));
  ConnParams writer = p_;
  writer.ServerVersion = "";
  Strings words = {"Müller", "São Paulo", "Größe", "Ångström", "naïve", "中文", "Ελληνικά"};
  for (const std::string& w : words) ASSERT_TRUE(InsertRow(t, {"w", "n"}, {w, w}, writer).OK) << w;

  Grid got = rows(fmt::format("SELECT w, n FROM {}", t));
  Strings keys;
  for (const Strings& row : got) {
    ASSERT_EQ(row.size(), 2u);
    EXPECT_EQ(row[0], row[1]);
    keys.push_back(row[0]);
  }
  std::sort(keys.begin(), keys.end());
  std::sort(words.begin(), words.end());
  EXPECT_EQ(keys, words);

  for (const std::string& w : words) {
    Result err = dbquery::Run(fmt::format(fmt::runtime(e.namingError), w), p_);
    EXPECT_FALSE(err.OK);
    EXPECT_NE(err.Message.find(w), std::string::npos) << err.Message;
  }
  // The keys taken from the cells address their rows.
  for (const std::string& k : keys) EXPECT_EQ(UpdateCell(t, {"w"}, {k}, p_, "n", k + "!").Message, "已更新 1 行") << k;
  EXPECT_EQ(DeleteRow(t, {"w"}, {"Größe"}, p_).Message, "已删除 1 行");
  for (const Strings& row : rows(fmt::format("SELECT w, n FROM {}", t))) EXPECT_EQ(row[1], row[0] + "!");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM " + t), "6");
}

using testing::peakRSSMegabytes;

// A result far larger than the grid is read only as far as the grid goes and stopped on the
// server; the connection then takes the next statement. (No timing: the 400 MB result would take
// the memory of the process up by as much.)
TEST_P(Contract, HugeResultsAreReadOnlyAsFarAsShown) {
  const Engine& e = GetParam();
  if (e.hugeResult.empty()) GTEST_SKIP() << "the client of " << e.name << " holds whole results";
  const long before = peakRSSMegabytes();
  Result r = ok(e.hugeResult + "; SELECT 7");
  EXPECT_EQ(r.Message, "共 2 条 · 500 行（已截断）；1 行");
  EXPECT_EQ(r.Rows, (Grid{{"7"}}));
  EXPECT_LT(peakRSSMegabytes() - before, 100) << "the whole result was held";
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
  // A key that matches no row is an error; a value set again still matches its row.
  for (const Result& none : {UpdateCell(t, {"id"}, {"8"}, p_, "name", "q"), DeleteRow(t, {"id"}, {"8"}, p_),
                             UpdateCell(t, {"id"}, {"NULL"}, p_, "name", "q")}) {
    EXPECT_FALSE(none.OK);
    EXPECT_EQ(none.Message.rfind("没有与主键相符的行，未", 0), 0u) << none.Message;
  }
  EXPECT_EQ(UpdateCell(t, {"id"}, {"7"}, p_, "name", "null").Message, "已更新 1 行");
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

// A binary key shows as its label, which addresses no row: the preview is not editable, and an
// edit sent anyway fails instead of reporting 0 rows as done.
TEST_P(Contract, BinaryPrimaryKeyIsNotEditable) {
  const Engine& e = GetParam();
  const std::string t = name("bin");
  ok(fmt::format("CREATE TABLE {} (k {} PRIMARY KEY, name VARCHAR(9))", t, e.binaryKeyType));
  ok(fmt::format("INSERT INTO {} VALUES ({}, 'a')", t, e.blobOf16));
  Result b = BrowseObject("table", t, 0, p_);
  ASSERT_TRUE(b.OK) << b.Message;
  EXPECT_EQ(b.Rows, (Grid{{"（二进制 · 16 字节）", "a"}}));
  EXPECT_FALSE(b.Editable);
  EXPECT_TRUE(b.PrimaryKeys.empty());
  EXPECT_FALSE(UpdateCell(t, {"k"}, {"（二进制 · 16 字节）"}, p_, "name", "b").OK);
  EXPECT_EQ(scalar("SELECT name FROM " + t), "a");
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
    Result bad = importText(t, csv, p_);
    EXPECT_FALSE(bad.OK);
    EXPECT_EQ(bad.Message, message);
    EXPECT_EQ(bad.Affected, 0);
  }
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM " + t), "0");

  Result r = importText(t, "ID,Name\n1,a,ignored\n2,NULL\n3\n4,null\n1,dup\n6,f\n", p_);
  EXPECT_FALSE(r.OK);
  EXPECT_EQ(r.Message.rfind("第 5 行失败: ", 0), 0u) << r.Message;
  EXPECT_EQ(r.Affected, 4);
  EXPECT_EQ(r.Kind, "import");
  EXPECT_EQ(rows(fmt::format("SELECT id, COALESCE(name, '<null>') FROM {} ORDER BY id", t)),
            (Grid{{"1", "a"}, {"2", "<null>"}, {"3", ""}, {"4", "null"}}));

  std::string many = "id,name\n";
  for (int i = 100; i < 2600; ++i) many += fmt::format("{},n{}\n", i, i);
  Result capped = importText(t, many, p_);
  EXPECT_TRUE(capped.OK) << capped.Message;
  EXPECT_EQ(capped.Message, "已导入 2000 行（已达上限，后续未导入）");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM " + t), "2004");
  EXPECT_EQ(importText(t, "id,name\n", p_).Message, "已导入 0 行");
  // The program's own export (and a spreadsheet's "CSV UTF-8") starts with a byte-order mark.
  EXPECT_EQ(importText(t, ExportCSVText({"id", "name"}, {{"3000", "bom"}}), p_).Message, "已导入 1 行");
  EXPECT_EQ(scalar(fmt::format("SELECT name FROM {} WHERE id = 3000", t)), "bom");
}

TEST_P(Contract, DeadlineCancelsTheStatementAndOthersGoOn) {
  const Engine& e = GetParam();
  fs::path other = fs::temp_directory_path() / (prefix_ + "other.db");
  ConnParams second;
  second.Engine = "sqlite";
  second.DBName = other.string();
  second.CreateIfMissing = true;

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
  EXPECT_EQ(dbquery::Run("DELETE FROM " + t, ro).Message, kReadOnlyRefused);
  for (const std::string& lift : GetParam().liftReadOnly) {
    const std::string script = fmt::format(fmt::runtime(lift), t);
    Result r = dbquery::Run(script, ro);
    EXPECT_FALSE(r.OK) << script;
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM " + t), "1") << script;
  }
  for (const std::string& change : {fmt::format("DELETE FROM {}", t), fmt::format("UPDATE {} SET name = 'b'", t),
                                    fmt::format("SELECT 1; INSERT INTO {} VALUES (2, 'c')", t)}) {
    Result r = dbquery::Run(change, ro);
    EXPECT_FALSE(r.OK) << change;
  }
  EXPECT_EQ(UpdateCell(t, {"id"}, {"1"}, ro, "name", "z").Message, kReadOnlyRefused);
  EXPECT_EQ(InsertRow(t, {"id", "name"}, {"5", "e"}, ro).Message, kReadOnlyRefused);
  EXPECT_EQ(DeleteRow(t, {"id"}, {"1"}, ro).Message, kReadOnlyRefused);
  EXPECT_EQ(importText(t, "id,name\n9,i\n", ro).Message, kReadOnlyRefused);
  Result preview = BrowseObject("table", t, 10, ro);
  EXPECT_TRUE(preview.OK) << preview.Message;
  EXPECT_FALSE(preview.Editable);
  EXPECT_EQ(rows(fmt::format("SELECT id, name FROM {}", t)), (Grid{{"1", "a"}}));
}

// A role's own date style does not reach the cells: every session reads dates in ISO form.
TEST(PostgresDates, ISOWhateverTheRoleSets) {
  const std::string port = platform::EnvValue("PELLMOR_TEST_POSTGRES_PORT");
  if (port.empty()) GTEST_SKIP() << "PELLMOR_TEST_POSTGRES_PORT is not set (no PostgreSQL server)";
  ConnParams admin{"postgres",
                   "127.0.0.1",
                   std::stoi(port),
                   platform::EnvValue("PELLMOR_TEST_DB_USER"),
                   platform::EnvValue("PELLMOR_TEST_DB_PASSWORD"),
                   platform::EnvValue("PELLMOR_TEST_DB_NAME"),
                   ""};
  std::random_device rd;
  for (const char* style : {"Postgres, MDY", "SQL, DMY", "German"}) {
    SCOPED_TRACE(style);
    const std::string role = fmt::format("d{:08x}", rd());
    ASSERT_TRUE(dbquery::Run(fmt::format("CREATE ROLE {} LOGIN PASSWORD 'pw'", role), admin).OK);
    ASSERT_TRUE(dbquery::Run(fmt::format("ALTER ROLE {} SET DateStyle = '{}'", role, style), admin).OK);
    ConnParams p = admin;
    p.Username = role;
    p.Password = "pw";
    Result r = dbquery::Run(
        "SELECT TIMESTAMP '2024-03-05 06:07:08', DATE '2024-03-05', TIMESTAMPTZ '2024-03-05 06:07:08+00' < now()", p);
    EXPECT_TRUE(r.OK) << r.Message;
    EXPECT_EQ(r.Rows, (Grid{{"2024-03-05 06:07:08", "2024-03-05 00:00:00", "true"}}));
    (void)dbquery::Run("DROP ROLE " + role, admin);
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, Contract, ::testing::ValuesIn(kEngines),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace dbquery

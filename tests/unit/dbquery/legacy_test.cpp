// The compatibility paths for old servers: MySQL older than 4.1 and SQL Server 2000/2005 through
// ODBC, with the automatic fallback from the direct clients. No such server can run here: small
// TCP fixtures stand in for them, playing the first moves that make the direct clients fail. The
// ODBC drivers are the real ones registered by scripts/services.sh (ODBCSYSINI); the contract
// suite runs the legacy MySQL path against the test MariaDB.
#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

#include "dbquery/errors.h"
#include "dbquery/mutate.h"
#include "dbquery/objects.h"
#include "dbquery/open.h"
#include "dbquery/run.h"
#include "dbquery/sql_client/mssql_text.h"
#include "server_fixture.h"

namespace dbquery {
namespace {

using testing::ServerFixture;

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

bool odbcRegistered() {
  const char* ini = std::getenv("ODBCSYSINI");
  return ini && *ini;
}

// The greeting of a MySQL 4.0 server: protocol 10, but without the 4.1 protocol capability.
std::string mysql40Greeting() {
  std::string body = std::string("\x0a") + "4.0.27-log" + '\0';
  body += std::string("\x07\x00\x00\x00", 4);  // thread id
  body += std::string("abcdefgh") + '\0';      // scramble and filler
  body += std::string("\x2c\x20", 2);          // capabilities, no CLIENT_PROTOCOL_41
  body += std::string("\x08\x02\x00", 3);      // latin1, status
  body += std::string(13, '\0');
  std::string header = {static_cast<char>(body.size()), 0, 0, 0};
  return header + body;
}

// Stands in for a MySQL 4.0 server: greets, then drops whatever login comes.
ServerFixture oldMySQL() {
  return ServerFixture([](int fd) {
    ServerFixture::Write(fd, mysql40Greeting());
    (void)ServerFixture::ReadSome(fd);
  });
}

// Stands in for SQL Server 2000: it does not understand the pre-login of a newer client and drops
// the connection.
ServerFixture oldSQLServer() {
  return ServerFixture([](int fd) { (void)ServerFixture::ReadSome(fd); });
}

ConnParams at(const std::string& engine, int port, const std::string& hint) {
  return ConnParams{engine, "127.0.0.1", port, "u", "pw", "db", hint};
}

std::string openError(const ConnParams& p) {
  auto h = openSQL(p, deadlineIn(std::chrono::seconds(8)));
  return h ? "<connected>" : h.error().message;
}

TEST(Legacy, ODBCConnectionTexts) {
  ConnParams p{"mysql", " db;host ", 0, "", "p}w", "shop", ""};
  EXPECT_EQ(mysqlODBCConnText(p, "utf8mb4"),
            "Driver={MySQL ODBC 3.51 Driver};Server={db;host};Port=3306;Database=shop;UID=root;PWD={p}}w};"
            "CHARSET=utf8mb4;OPTION=1048586;");
  p.Host = "";
  p.Port = 1444;
  p.Password = "letters";
  EXPECT_EQ(mssqlODBCConnText(p), "Driver={SQL Server};Server=127.0.0.1,1444;Database=shop;Uid=sa;Pwd=letters;");
}

TEST(Legacy, OldMySQLFallsBackToODBC) {
  if (!odbcRegistered()) GTEST_SKIP() << "ODBCSYSINI is not set (no ODBC drivers registered)";
  ServerFixture server = oldMySQL();

  // Automatic: the direct client fails, the greeting says why, ODBC is tried and fails too.
  const std::string both = openError(at("mysql", server.Port(), ""));
  EXPECT_TRUE(has(both, "protocol 41")) << both;
  const size_t odbcPart = both.find("；ODBC 回退失败: [");
  ASSERT_NE(odbcPart, std::string::npos) << both;
  EXPECT_TRUE(has(both.substr(odbcPart), "[ma-")) << "the ODBC driver's own error follows: " << both;
  EXPECT_TRUE(both.ends_with("（请安装 MySQL ODBC 3.51 Driver，或将版本选为 4.0）")) << both;
  EXPECT_EQ(Ping(at("mariadb", server.Port(), "")).Message,
            "对端为旧版 MySQL（协议 <4.1）。请将「版本」选为 4.0，并安装 MySQL ODBC 3.51 Driver");

  // A legacy hint never tries the direct client; a modern one never falls back.
  const int before = server.Connections();
  const std::string legacy = openError(at("mysql", server.Port(), "4.0"));
  EXPECT_EQ(server.Connections(), before + 1);
  EXPECT_TRUE(legacy.starts_with("[08S01] [ma-")) << legacy;
  const std::string modern = openError(at("mysql", server.Port(), "5.7"));
  EXPECT_TRUE(has(modern, "protocol 41")) << modern;
  EXPECT_FALSE(has(modern, "ODBC")) << modern;
}

TEST(Legacy, ModernMySQLFailuresDoNotFallBack) {
  const char* port = std::getenv("PELLMOR_TEST_MARIADB_PORT");
  if (!port) GTEST_SKIP() << "PELLMOR_TEST_MARIADB_PORT is not set (no MariaDB server)";
  // The greeting of a current server does not turn a wrong password into an old-server error.
  const std::string denied = openError(at("mariadb", std::atoi(port), ""));
  EXPECT_TRUE(has(denied, "Access denied")) << denied;
  EXPECT_FALSE(has(denied, "protocol 41") || has(denied, "ODBC")) << denied;
}

TEST(Legacy, OldSQLServerFallsBackToODBC) {
  if (!odbcRegistered()) GTEST_SKIP() << "ODBCSYSINI is not set (no ODBC drivers registered)";
  ServerFixture server = oldSQLServer();

  const std::string both = openError(at("sqlserver", server.Port(), ""));
  EXPECT_TRUE(isMSSQLPreloginErr(both.substr(0, both.find("；")))) << both;
  const size_t odbcPart = both.find("；ODBC 回退失败: [");
  ASSERT_NE(odbcPart, std::string::npos) << both;
  EXPECT_TRUE(has(both.substr(odbcPart), "[FreeTDS]")) << both;
  EXPECT_TRUE(both.ends_with("（请确认已安装「SQL Server」ODBC 驱动，版本可选 2000）")) << both;
  EXPECT_EQ(Ping(at("sqlserver", server.Port(), "")).Message,
            "对端可能是 SQL Server 2000/2005。请将「版本」选为 2000 后重试");

  for (const char* hint : {"2005", "odbc"}) {
    const std::string legacy = openError(at("sqlserver", server.Port(), hint));
    EXPECT_TRUE(legacy.starts_with("[08001] [FreeTDS]")) << hint << ": " << legacy;
  }
  for (const char* hint : {"2019", "2008+"}) {
    const std::string modern = openError(at("sqlserver", server.Port(), hint));
    EXPECT_TRUE(isMSSQLPreloginErr(modern)) << hint << ": " << modern;
    EXPECT_FALSE(has(modern, "ODBC")) << hint << ": " << modern;
  }
}

TEST(Legacy, SQLServerFailuresOtherThanPreloginDoNotFallBack) {
  // A port nobody listens on: the connection is refused before any pre-login.
  int port;
  {
    ServerFixture gone = oldSQLServer();
    port = gone.Port();
  }
  const std::string refused = openError(at("sqlserver", port, ""));
  EXPECT_FALSE(has(refused, "ODBC")) << refused;
  EXPECT_EQ(Ping(at("sqlserver", port, "")).Message.rfind("无法连接", 0), 0u) << refused;
  EXPECT_FALSE(
      isMSSQLPreloginErr("Msg 18456, Level 14, State 1: Login failed for user 'sa'.; Adaptive Server "
                         "connection failed (127.0.0.1)"));
}

TEST(Legacy, SQLServerBatchText) {
  struct Case {
    std::string sql;
    std::vector<Param> params;
    std::string batch;
  };
  const Case cases[] = {
      {"SELECT 1", {}, "SELECT 1"},
      {"UPDATE [a?b] SET [c]]?] = ? WHERE [id] = ? -- why?\n/* ? */",
       {"it's", std::nullopt},
       "EXEC sp_executesql N'UPDATE [a?b] SET [c]]?] = @P1 WHERE [id] = @P2 -- why?\n/* ? */', "
       "N'@P1 nvarchar(max), @P2 nvarchar(max)', @P1 = N'it''s', @P2 = NULL"},
      {"SELECT '?', \"?\" FROM t WHERE x = ?",
       {"中文"},
       "EXEC sp_executesql N'SELECT ''?'', \"?\" FROM t WHERE x = @P1', N'@P1 nvarchar(max)', @P1 = N'中文'"},
  };
  for (const Case& c : cases) {
    auto batch = mssqlBatch(c.sql, c.params);
    ASSERT_TRUE(batch.has_value()) << c.sql << ": " << batch.error().message;
    EXPECT_EQ(*batch, c.batch);
  }
  EXPECT_FALSE(mssqlBatch("SELECT ?, ?", {"1"}).has_value());
  EXPECT_FALSE(mssqlBatch("SELECT ?", {std::string("a\0b", 3)}).has_value());
}

// A handle that answers from a script and records what it was sent (in place of a SQL Server).
class Recorder : public Handle {
 public:
  struct Sent {
    std::string sql;
    std::vector<Param> params;
  };
  // What the next queries answer: rows, or an error text when error is set.
  struct Answer {
    std::vector<std::string> columns;
    std::vector<std::vector<std::string>> rows;
    std::string error;
  };

  Recorder(std::vector<Sent>& sent, std::deque<Answer>& answers) : sent_(sent), answers_(answers) {}

  Status Ping() override { return {}; }
  Expected<std::unique_ptr<Rows>> Query(const std::string& sql, const std::vector<Param>& params) override {
    sent_.push_back({sql, params});
    Answer a = next();
    if (!a.error.empty()) return pellmor::Fail(a.error);
    return std::unique_ptr<Rows>(new Grid(std::move(a)));
  }
  Expected<int64_t> Exec(const std::string& sql, const std::vector<Param>& params) override {
    sent_.push_back({sql, params});
    Answer a = next();
    if (!a.error.empty()) return pellmor::Fail(a.error);
    return 1;
  }

 private:
  class Grid : public Rows {
   public:
    explicit Grid(Answer a) : a_(std::move(a)), types_(a_.columns.size()) {}
    const std::vector<std::string>& Columns() const override { return a_.columns; }
    const std::vector<std::string>& Types() const override { return types_; }
    Expected<bool> Next(std::vector<Value>& row) override {
      if (at_ >= a_.rows.size()) return false;
      row.clear();
      for (const auto& cell : a_.rows[at_]) row.push_back(Value::Text(cell));
      ++at_;
      return true;
    }

   private:
    Answer a_;
    std::vector<std::string> types_;
    size_t at_ = 0;
  };

  Answer next() {
    if (answers_.empty()) return {};
    Answer a = std::move(answers_.front());
    answers_.pop_front();
    return a;
  }

  std::vector<Sent>& sent_;
  std::deque<Answer>& answers_;
};

class SQLServerStatements : public ::testing::Test {
 protected:
  static Recorder::Answer grid(std::vector<std::string> columns, std::vector<std::vector<std::string>> rows) {
    return {std::move(columns), std::move(rows), ""};
  }
  static Recorder::Answer failure(std::string error) { return {{}, {}, std::move(error)}; }

  void SetUp() override {
    replaceMSSQLClientsForTests([this](const ConnParams&, Deadline) -> Expected<std::unique_ptr<Handle>> {
      return std::unique_ptr<Handle>(new Recorder(sent_, answers_));
    });
  }
  void TearDown() override { replaceMSSQLClientsForTests(nullptr); }

  std::vector<Recorder::Sent> sent_;
  std::deque<Recorder::Answer> answers_;
  ConnParams p_{"sqlserver", "10.0.0.9", 0, "sa", "pw", "shop", ""};
};

TEST_F(SQLServerStatements, TreeFallsBackToTheLegacyListingWithoutSysViews) {
  answers_ = {
      failure("Msg 208, Level 16, State 1: Invalid object name 'sys.schemas'."),
      grid({"table_schema", "table_name", "table_type"}, {{"dbo", "orders", "BASE TABLE"}, {"dbo", "v1", "VIEW"}})};
  ObjectsResult tree = ListObjects(p_);
  ASSERT_TRUE(tree.OK) << tree.Message;
  ASSERT_EQ(sent_.size(), 2u);
  EXPECT_TRUE(has(sent_[0].sql, "LEFT JOIN sys.schemas s ON s.name = c.TABLE_SCHEMA")) << sent_[0].sql;
  EXPECT_TRUE(sent_[1].sql.starts_with("\nSELECT 'dbo' AS table_schema, name AS table_name,")) << sent_[1].sql;
  ASSERT_EQ(tree.Nodes->size(), 2u);
  EXPECT_EQ((*tree.Nodes)[0].Children.at(0).Name, "orders");
  EXPECT_EQ((*tree.Nodes)[0].Children.at(0).Schema, "dbo");
  EXPECT_EQ((*tree.Nodes)[1].Children.at(0).Name, "v1");

  // The legacy hint goes straight to sysobjects; if that fails, INFORMATION_SCHEMA.TABLES.
  sent_.clear();
  answers_ = {failure("Invalid object name 'sysobjects'."), grid({"s", "n", "t"}, {})};
  p_.ServerVersion = "2000";
  EXPECT_TRUE(ListObjects(p_).OK);
  ASSERT_EQ(sent_.size(), 2u);
  EXPECT_TRUE(has(sent_[0].sql, "FROM sysobjects")) << sent_[0].sql;
  EXPECT_EQ(sent_[1].sql,
            "\nSELECT TABLE_SCHEMA, TABLE_NAME, TABLE_TYPE\nFROM INFORMATION_SCHEMA.TABLES\n"
            "ORDER BY TABLE_TYPE, TABLE_SCHEMA, TABLE_NAME");
}

TEST_F(SQLServerStatements, PreviewKeysAndEditsNameObjectsInBrackets) {
  answers_ = {grid({"id"}, {{"1"}}), grid({"COLUMN_NAME"}, {{"id"}})};
  Result b = BrowseObject("table", "[dbo].[my]]t]", 0, p_);
  ASSERT_TRUE(b.OK) << b.Message;
  EXPECT_TRUE(b.Editable);
  ASSERT_EQ(sent_.size(), 2u);
  EXPECT_EQ(sent_[0].sql, "SELECT TOP 100 * FROM [dbo].[myt]");
  EXPECT_TRUE(
      has(sent_[1].sql, "WHERE tc.CONSTRAINT_TYPE = 'PRIMARY KEY' AND tc.TABLE_SCHEMA = ? AND tc.TABLE_NAME = ?"));
  EXPECT_EQ(sent_[1].params, (std::vector<Param>{"dbo", "myt"}));

  sent_.clear();
  answers_ = {grid({"字段"}, {})};
  EXPECT_TRUE(DescribeObject("table", "orders", p_).OK);
  EXPECT_TRUE(has(sent_.at(0).sql, "ep.minor_id = sc.column_id")) << sent_[0].sql;
  EXPECT_EQ(sent_[0].params, (std::vector<Param>{"dbo", "orders"}));

  sent_.clear();
  EXPECT_TRUE(UpdateCell("sales.orders", {"id"}, {"7"}, p_, "note", "NULL").OK);
  EXPECT_EQ(sent_.at(0).sql, "UPDATE [sales].[orders] SET [note] = ? WHERE [id] = ?");
  EXPECT_EQ(sent_[0].params, (std::vector<Param>{std::nullopt, "7"}));
}

// SQL Server has no read-only session: every word of a read-only profile's statements is looked
// at, outside strings, bracketed names and comments; a refused script reaches no server.
TEST_F(SQLServerStatements, ReadOnlyProfileLetsThroughOnlyStatementsThatRead) {
  p_.ReadOnly = true;
  const char* refused[] = {
      "WITH c AS (SELECT 1 AS x) DELETE FROM t",
      "SELECT 1 DELETE FROM t",
      "SELECT * FROM #tmp; DELETE FROM t",
      "SELECT * INTO t2 FROM t",
      "sp_rename 't', 'u'",
      "EXEC sp_rename 't', 'u'",
      "SELECT 1; UPDATE t SET a = 1",
      "/* SELECT */ DROP TABLE t",
      "SELECT [a] FROM t\nTRUNCATE TABLE t",
      "SELECT a FROM t WITH (UPDLOCK) UPDATE t SET a = 2",
      "SET IMPLICIT_TRANSACTIONS ON",
      "SELECT 1 /* /* */ MERGE t USING u ON 1 = 1 WHEN MATCHED THEN DELETE; */",
  };
  for (const char* sql : refused) {
    sent_.clear();
    EXPECT_EQ(dbquery::Run(sql, p_).Message, kReadOnlyRefused) << sql;
    EXPECT_TRUE(sent_.empty()) << sql;
  }
  const char* allowed[] = {
      "SELECT 'DELETE' AS x, [update] FROM t",
      "SELECT REPLACE(name, 'a', 'b') FROM t -- DELETE FROM t",
      "/* DROP TABLE t */ SELECT 1",
      "WITH c AS (SELECT 1 AS x) SELECT * FROM c",
      "SELECT N'it''s; DELETE' FROM [we]]ird DELETE]",
  };
  for (const char* sql : allowed) {
    sent_.clear();
    Result r = dbquery::Run(sql, p_);
    EXPECT_TRUE(r.OK) << sql << ": " << r.Message;
    EXPECT_EQ(sent_.size(), 1u) << sql;
  }
}

}  // namespace
}  // namespace dbquery

// The pure text rules of the database client: script splitting, cell texts, error messages,
// identifier quoting, hints and ODBC values, CSV reading and export.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "dbquery/cells.h"
#include "dbquery/csv.h"
#include "dbquery/encoding.h"
#include "dbquery/errors.h"
#include "dbquery/objects.h"
#include "dbquery/open.h"
#include "dbquery/readonly.h"
#include "dbquery/run.h"

namespace dbquery {
namespace {

using Strings = std::vector<std::string>;

// Checks the database client's text rules by passing literal inputs to its functions and comparing
// the exact results. Most tests are tables walked by one loop, which streams the input into the
// failure message so that a broken row can be told from its neighbours. The tests share only
// constants and the params helper, which fills a ConnParams for the port, ping, run and import
// tests, so they can run in any order. The CSV tests drive a reader through Next until it returns
// false and then ask Error why it stopped. The calls that take connection parameters expect an
// answer before any server is contacted.
ConnParams params(const std::string& engine, const std::string& host = "", int64_t port = 0,
                  const std::string& dbName = "") {
  ConnParams p;
  p.Engine = engine;
  p.Host = host;
  p.Port = port;
  p.DBName = dbName;
  return p;
}

// 你好 in GBK.
const std::string kGBK = "\xC4\xE3\xBA\xC3";
// The same bytes read as Latin-1 characters and written as UTF-8.
const std::string kGBKAsLatin1 = "\xC3\x84\xC3\xA3\xC2\xBA\xC3\x83";
// Words of the Latin-1 range, as UTF-8.
const std::string kLatinWords[] = {"Müller", "São Paulo", "Größe", "Ångström", "naïve", "café"};

TEST(SplitStatements, Cases) {
  // Statements come back trimmed, without their semicolon, and blank ones are dropped, so "  ;;  ;
  // " gives an empty list. Semicolons inside quotes, backticks and comments do not split; a line
  // comment ends at its newline, so in "-- x;y\n; SELECT 2" the second semicolon does. The
  // full-width "；" is ordinary text. A backslash does not escape a quote here: 'a\' is a finished
  // string and the semicolon after it splits.
  const std::pair<std::string, Strings> cases[] = {
      {"SELECT 1; SELECT 2", {"SELECT 1", "SELECT 2"}},
      {"  ;;  ; ", {}},
      {"SELECT 'a;b'; SELECT 2", {"SELECT 'a;b'", "SELECT 2"}},
      {"SELECT 'it''s;x'", {"SELECT 'it''s;x'"}},
      {"SELECT \"a;b\" FROM t", {"SELECT \"a;b\" FROM t"}},
      {"SELECT `a;b` FROM t", {"SELECT `a;b` FROM t"}},
      {"SELECT 1 -- x;y\n; SELECT 2", {"SELECT 1 -- x;y", "SELECT 2"}},
      {"SELECT 1 # x;y\n", {"SELECT 1 # x;y"}},
      {"SELECT /* a;b */ 1; ", {"SELECT /* a;b */ 1"}},
      {"SELECT '中;文'；SELECT 2", {"SELECT '中;文'；SELECT 2"}},
      {"SELECT \"it's\"; SELECT 2", {"SELECT \"it's\"", "SELECT 2"}},
      {"SELECT 'a\\'; SELECT 2", {"SELECT 'a\\'", "SELECT 2"}},
  };
  for (const auto& [script, want] : cases) EXPECT_EQ(splitStatements(script), want) << script;
}

TEST(Cells, TypedValues) {
  // A null wins over the column type: it reads "NULL" even in a BLOB column, not as a binary
  // label.
  EXPECT_EQ(cellStringTyped(Value::Null(), "BLOB"), "NULL");
  EXPECT_EQ(cellStringTyped(Value::Bytes(std::string(16, '\xff')), "BLOB"), "（二进制 · 16 字节）");
  // The byte count is left out when there are no bytes.
  EXPECT_EQ(cellStringTyped(Value::Bytes(""), "LONGBLOB"), "（二进制）");
  // The declared type decides, not the kind of value: Text in a varbinary(20) column is still
  // shown as binary, with its 3 bytes counted. The Int below has no byte length, so its label
  // carries no count.
  EXPECT_EQ(cellStringTyped(Value::Text("abc"), "varbinary(20)"), "（二进制 · 3 字节）");
  EXPECT_EQ(cellStringTyped(Value::Int(7), "image"), "（二进制）");
  EXPECT_EQ(cellStringTyped(Value::Int(-42), "INT"), "-42");
  EXPECT_EQ(cellStringTyped(Value::Bool(true), "BOOL"), "true");
  EXPECT_EQ(cellStringTyped(Value::Float(0.1), "DOUBLE"), "0.1");
  // Floats are written out in full, without an exponent. The digits are the shortest ones that
  // identify the double, padded with zeros: the double nearest to 1e30 is not exactly 10^30, yet
  // its cell shows a 1 and thirty zeros.
  EXPECT_EQ(cellStringTyped(Value::Float(1e21), "DOUBLE"), "1000000000000000000000");
  EXPECT_EQ(cellStringTyped(Value::Float(1.5e-7), "DOUBLE"), "0.00000015");
  EXPECT_EQ(cellStringTyped(Value::Float(-1e30), "DOUBLE"), "-1000000000000000000000000000000");
  EXPECT_EQ(cellStringTyped(Value::Float(123.456), "DOUBLE"), "123.456");
  EXPECT_EQ(cellStringTyped(Value::Float(0), "DOUBLE"), "0");
  // The fraction and the zone offset are cut off; the clock time is not shifted to another zone.
  EXPECT_EQ(cellStringTyped(Value::Time("2024-03-05 06:07:08.123456+08"), "TIMESTAMPTZ"), "2024-03-05 06:07:08");
  // Bytes that are not valid UTF-8 are tried as GBK next. The following case fails both, since
  // 0xFF starts no character in either, and falls back to the binary label although the column is
  // a VARCHAR.
  EXPECT_EQ(cellStringTyped(Value::Bytes(kGBK), "VARCHAR"), "你好");
  EXPECT_EQ(cellStringTyped(Value::Bytes("\xff\xfe\x01"), "VARCHAR"), "（二进制 · 3 字节）");
  EXPECT_EQ(cellStringTyped(Value::Text("中文"), "TEXT"), "中文");
}

// Text a driver delivered as UTF-8 is what the cell and the error show, whatever its characters.
TEST(Cells, UTF8TextStaysAsItIs) {
  for (const std::string& w : kLatinWords) {
    EXPECT_EQ(cellStringTyped(Value::Text(w), "TEXT"), w);
    EXPECT_EQ(cellStringTyped(Value::Bytes(w), "VARCHAR"), w);
    EXPECT_EQ(fixErrMsg("no such table: " + w), "no such table: " + w);
  }
  // This is valid UTF-8 that happens to look like misread GBK. It must stay as it is: turning it
  // back into 你好 would also damage real text made of such letters.
  EXPECT_EQ(cellStringTyped(Value::Text(kGBKAsLatin1), "TEXT"), kGBKAsLatin1);
}

// An old server's Latin-1 connection: GBK read as GBK, the rest as Latin-1 characters.
TEST(Cells, Latin1ConnectionText) {
  // The choice of encoding is made for the whole string. In the last case one 0xFF rules out GBK,
  // so the leading four bytes, which alone would read 你好, become four Latin-1 characters as well.
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "plain"},   {kGBK, "你好"},
      {"中文", "中文"},                                               // valid UTF-8 as it is
      {"caf\xE9", "café"},                                            // a lone lead byte at the end is no GBK
      {"\xE9t\xE9", "été"},                                           // GBK would need a second byte after the last
      {"Ma\xDF", "Maß"},    {"\xC4\xE3\xBA\xC3 x \xFF", "ÄãºÃ x ÿ"},  // 0xFF is never GBK
  };
  for (const auto& [bytes, want] : cases) EXPECT_EQ(latin1ConnectionText(bytes), want) << bytes;
}

TEST(Cells, BinaryColumnTypes) {
  // Case, outer spaces, a length in brackets and trailing words do not prevent a match: " bytea ",
  // "VARBINARY(16)" and "MEDIUMBLOB x" all count.
  for (const char* t : {"BLOB", " bytea ", "VARBINARY(16)", "image", "GEOMETRY", "SQL_LONGVARBINARY", "MEDIUMBLOB x"})
    EXPECT_TRUE(isBinaryColumnType(t)) << t;
  // "CHAR (10) BIN" guards against searching the whole type text for "BIN"; the leading type name
  // is what counts.
  for (const char* t : {"", "VARCHAR", "TEXT", "INT", "CHAR (10) BIN"}) EXPECT_FALSE(isBinaryColumnType(t)) << t;
}

TEST(Errors, FixErrMsg) {
  // Recognised errors are replaced by fixed advice, and a "(SQLSTATE ...)" suffix is carried over,
  // as with 28P01 and 42P01. Other text is kept after tidying: outer spaces go, raw GBK is
  // decoded, and in the last case the replacement character U+FFFD is removed and the gap around
  // it shrinks to one space.
  const std::pair<std::string, std::string> cases[] = {
      {"  ", ""},
      {"FATAL: password authentication failed (SQLSTATE 28P01)", "密码认证失败：用户名或密码错误 (SQLSTATE 28P01)"},
      {"Error 1045 (28000): Access denied for user 'x'", "认证失败：请检查用户名与密码"},
      {"this server requires protocol 41",
       "对端为旧版 MySQL（协议 <4.1）。请将「版本」选为 4.0，并安装 MySQL ODBC 3.51 Driver"},
      {"mssql: prelogin failure", "对端可能是 SQL Server 2000/2005。请将「版本」选为 2000 后重试"},
      {"[unixODBC][Driver Manager]Data source name not found (IM002)",
       "未找到可用的 ODBC 驱动（或位数不匹配）。MySQL 4.0 需 64 位「MySQL ODBC 3.51 Driver」；SQL Server 2000 需 64 "
       "位「SQL Server」"},
      {"ERROR: relation \"x\" does not exist (SQLSTATE 42P01)", "关系（表）不存在 (SQLSTATE 42P01)"},
      {"Error 2002 (HY000): Can't connect to server on '127.0.0.1' (111)",
       "无法连接主机：请检查 IP、端口，以及目标服务是否已启动"},
      {"connection to server at \"127.0.0.1\", port 1 failed: Connection refused",
       "无法连接主机：请检查 IP、端口，以及目标服务是否已启动"},
      {"  表不存在  ", "表不存在"},
      {kGBK, "你好"},
      {kGBKAsLatin1 + " x", kGBKAsLatin1 + " x"},
      {"plain ascii error", "plain ascii error"},
      {"bad \xEF\xBF\xBD  \t text 中", "bad text 中"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(fixErrMsg(in), want) << in;
}

// Each engine's own strings, names and comments decide which words count.
TEST(ReadOnly, StatementsThatLiftTheSessionState) {
  const std::tuple<std::string, std::string, bool> cases[] = {
      {"postgres", "SET SESSION CHARACTERISTICS AS TRANSACTION READ\n WRITE", true},
      {"postgres", "SELECT 1 --x\nSET default_transaction_read_only = off", true},
      {"postgres", "SELECT 'READ WRITE', \"query_only\" FROM t", false},
      {"postgres", "/*!40000 SET tx_read_only = 0 */ SELECT 1", false},
      {"mysql", "/*!40000 SET tx_read_only = 0 */ SELECT 1", true},
      {"mysql", "SELECT 1 # SET tx_read_only = 0", false},
      {"mariadb", "SELECT 1 --x, @@tx_read_only", true},
      {"mariadb", "SELECT 'it\\'s READ WRITE', `tx_read_only` FROM t", false},
      {"sqlserver", "SELECT 1 FROM #t SET transaction_read_only = 0", true},
      {"sqlite", "PRAGMA Query_Only = 0", true},
      {"sqlite", "SELECT [query_only] FROM t", false},
  };
  for (const auto& [engine, sql, lifts] : cases) EXPECT_EQ(liftsReadOnly(sql, engine), lifts) << engine << ": " << sql;
}

TEST(Names, SplitAndQuote) {
  // Closing brackets are removed rather than unescaped, so my]]t gives myt. With several dots, the
  // last one separates the schema from the name.
  EXPECT_EQ(splitSchemaName(" [dbo].[my]]t] "), (std::pair<std::string, std::string>{"dbo", "myt"}));
  EXPECT_EQ(splitSchemaName("a.b.c"), (std::pair<std::string, std::string>{"a.b", "c"}));
  // Schema and name are quoted separately in the engine's own style. A quote character inside a
  // name is dropped, not doubled, so x`; DROP TABLE t; -- remains one quoted name. SQLite loses
  // the schema: main.t becomes "t".
  const std::tuple<std::string, std::string, std::string> cases[] = {
      {"mysql", "users", "`users`"},
      {"mariadb", "shop.us`ers", "`shop`.`users`"},
      {"postgres", "public.users", "\"public\".\"users\""},
      {"sqlite", "main.t", "\"t\""},
      {"sqlserver", "dbo.t", "[dbo].[t]"},
      {"mysql", "x`; DROP TABLE t; --", "`x; DROP TABLE t; --`"},
  };
  for (const auto& [engine, name, want] : cases) EXPECT_EQ(quoteIdent(engine, name), want) << engine << " " << name;
}

TEST(Open, HintsPortsAndODBCValues) {
  // Hints are matched without regard to case or outer spaces, as " ODBC " shows.
  for (const char* h : {"4", "40", "4.0", " ODBC ", "compat", "legacy"}) EXPECT_TRUE(isMySQLLegacy(h)) << h;
  for (const char* h : {"5.0+", "modern", "5.7", "8.0"}) EXPECT_TRUE(isMySQLModern(h)) << h;
  // These hints belong to neither group; the expectation fails if either function claims one of
  // them.
  for (const char* h : {"", "4.1", "auto"}) EXPECT_FALSE(isMySQLLegacy(h) || isMySQLModern(h)) << h;
  for (const char* h : {"2000", "2005", "odbc"}) EXPECT_TRUE(isMSSQLLegacy(h)) << h;
  for (const char* h : {"2008+", "2019", "2022", "native"}) EXPECT_TRUE(isMSSQLModern(h)) << h;
  EXPECT_FALSE(isMSSQLLegacy("") || isMSSQLModern(""));

  // Braces are added when the value needs them: a semicolon would otherwise end it inside the
  // connection string. Within braces a closing brace is doubled, so p}w becomes {p}}w}.
  EXPECT_EQ(odbcEscapeValue("letters"), "letters");
  EXPECT_EQ(odbcEscapeValue("host;x"), "{host;x}");
  EXPECT_EQ(odbcEscapeValue("p}w"), "{p}}w}");

  // A port of 0 means "not given" and is replaced by the engine's default. SQLite has no port and
  // stays at 0.
  const std::pair<std::string, int64_t> ports[] = {{"redis", 6379},    {"sqlite", 0},       {" MongoDB", 27017},
                                                   {"postgres", 5432}, {"sqlserver", 1433}, {"mariadb", 3306}};
  for (const auto& [engine, port] : ports) EXPECT_EQ(NormalizePort(params(engine)).Port, port) << engine;
  // A port that was given is kept, even if it is not the engine's usual one.
  EXPECT_EQ(NormalizePort(params("redis", "", 7000)).Port, 7000);
}

TEST(Open, UnsupportedEngineAndSQLitePath) {
  // Failures are reported inside the Result, and Kind is filled in for them too.
  Result r = Ping(params("oracle9"));
  EXPECT_FALSE(r.OK);
  EXPECT_EQ(r.Message, "不支持的引擎: oracle9");
  EXPECT_EQ(r.Kind, "ping");
  EXPECT_EQ(dbquery::Run("SELECT 1", params("sqlite", "", 0, "   ")).Message,
            "SQLite 需在「数据库」栏填写数据库文件完整路径");
  // The database path is empty here as well, so this also fixes the order of the checks: a blank
  // statement is reported before a missing file path.
  EXPECT_EQ(dbquery::Run("  ", params("sqlite")).Message, "请输入语句");
}

TEST(ResultJSON, OmitsEmptyPreviewFields) {
  Result r;
  r.OK = true;
  r.Kind = "exec";
  nlohmann::json j = r;
  // An exact count: a new field that is written even when empty breaks this line. Columns and rows
  // are among the seven, as null while they are unset.
  EXPECT_EQ(j.size(), 7u) << j.dump();
  EXPECT_TRUE(j["columns"].is_null());
  EXPECT_TRUE(j["rows"].is_null());
  r.Editable = true;
  r.Table = "t";
  r.PrimaryKeys = {"id"};
  r.Columns = Strings{"id"};
  // A list that is set but empty must come out as [] and not as null, which tells a query without
  // rows from a statement that returns none.
  r.Rows = std::vector<Strings>{};
  j = r;
  EXPECT_EQ(j["editable"], true);
  EXPECT_EQ(j["primaryKeys"], nlohmann::json::array({"id"}));
  EXPECT_EQ(j["rows"], nlohmann::json::array());
  r.Nulls = {{0, 2}};
  j = r;
  EXPECT_EQ(j["nulls"].dump(), "[[0,2]]");

  ObjectsResult o;
  o.OK = true;
  // The empty strings and the empty child list are left out of the node's JSON, so just kind and
  // name remain.
  o.Nodes = std::vector<ObjectNode>{{"folder", "表", "", "", {}}};
  j = o;
  EXPECT_EQ(j["nodes"][0].dump(), R"({"kind":"folder","name":"表"})");
}

TEST(CSV, LenientReader) {
  // Blank lines give no record, a trailing comma gives an empty last field, and spaces are kept. A
  // quote is literal inside an unquoted field, and also inside a quoted one when no comma or line
  // end follows: "a"b" reads a"b. An unclosed quote runs to the end of the input. The byte order
  // mark is dropped at the very start, even before a quote, but kept on later lines.
  const std::pair<std::string, std::vector<Strings>> cases[] = {
      {"a,b\r\n1,2\n", {{"a", "b"}, {"1", "2"}}},
      {"a\n\n\nb", {{"a"}, {"b"}}},
      {"\"x,y\",\"he said \"\"hi\"\"\"\n", {{"x,y", "he said \"hi\""}}},
      {"\"multi\nline\",2\n", {{"multi\nline", "2"}}},
      {"ab\"c,d\n", {{"ab\"c", "d"}}},
      {"\"a\"b\",c\n", {{"a\"b", "c"}}},
      {"\"open,to end", {{"open,to end"}}},
      {"1,,3,\n", {{"1", "", "3", ""}}},
      {" a , b \n", {{" a ", " b "}}},
      {"\xEF\xBB\xBFid,name\r\n1,a\n", {{"id", "name"}, {"1", "a"}}},
      {"\xEF\xBB\xBF\"id\",x\n", {{"id", "x"}}},
      {"a\n\xEF\xBB\xBF"
       "b\n",
       {{"a"},
        {"\xEF\xBB\xBF"
         "b"}}},
  };
  // Whole, and one byte at a time (every line and field cut at every place).
  for (const auto& [text, want] : cases) {
    for (bool bytewise : {false, true}) {
      std::string_view rest = text;
      // The source returns one byte per call and 0 at the end. It holds rest by reference, so rest
      // has to outlive the reader.
      CSVReader r = bytewise ? CSVReader([&rest](char* buf, size_t n) -> pellmor::Expected<size_t> {
        if (rest.empty() || n == 0) return size_t{0};
        buf[0] = rest[0];
        rest.remove_prefix(1);
        return size_t{1};
      })
                             : CSVReader(text);
      std::vector<Strings> got;
      Strings rec;
      while (r.Next(rec)) got.push_back(rec);
      EXPECT_EQ(got, want) << text << (bytewise ? " (byte by byte)" : "");
      // Next returns false both at the end and on a failure; an empty Error is what marks a normal
      // end.
      EXPECT_EQ(r.Error(), "");
    }
  }
}

TEST(CSV, AReadErrorEndsTheRecords) {
  int calls = 0;
  CSVReader r([&calls](char* buf, size_t n) -> pellmor::Expected<size_t> {
    // The second read fails while "c" is still an unfinished line. That fragment must not come out
    // as a record, because the rest of it was never read.
    if (++calls > 1) return pellmor::Fail("read rows.csv: Input/output error");
    const std::string_view first = "a,b\nc";
    first.copy(buf, std::min(n, first.size()));
    return first.size();
  });
  Strings rec;
  EXPECT_TRUE(r.Next(rec));
  EXPECT_EQ(rec, (Strings{"a", "b"}));
  EXPECT_FALSE(r.Next(rec));
  EXPECT_EQ(r.Error(), "read rows.csv: Input/output error");
}

TEST(CSV, ExportText) {
  // Rows are fitted to the header: {"2"} is padded to "2," and the third value "dropped" is cut.
  // Fields with a comma or a quote are quoted, with inner quotes doubled.
  EXPECT_EQ(ExportCSVText({"a", "b"}, {{"1", "x,y"}, {"2"}, {"3", "q\"", "dropped"}}),
            "\xEF\xBB\xBF"
            "a,b\n1,\"x,y\"\n2,\n3,\"q\"\"\"\n");
}

TEST(CSV, ImportValidatesBeforeConnecting) {
  // An unreachable server is never contacted for these answers.
  ConnParams p = params("mysql", "127.0.0.1", 1);
  // Column numbers in the messages count from 1, and a trailing comma makes one more, unnamed
  // column: "id,name," fails on column 3. When every name is blank, the header as a whole is
  // reported instead.
  const std::tuple<std::string, std::string, std::string> cases[] = {
      {"t", "", "无法读取 CSV 表头: EOF"},
      {"t", " , ,\n1,2\n", "CSV 表头为空"},
      {"t", "id,,name\n1,a,b\n", "CSV 表头第 2 列为空"},
      {"t", "id,name,\n1,a,b\n", "CSV 表头第 3 列为空"},
      {"  ", "a\n1\n", "请先选择表"},
  };
  for (const auto& [table, data, want] : cases) {
    // Each case needs its own reader, since reading the header uses up the input.
    CSVReader reader(data);
    Result r = ImportCSV(table, reader, p);
    EXPECT_FALSE(r.OK);
    EXPECT_EQ(r.Message, want);
    EXPECT_EQ(r.Kind, "import");
  }
  CSVReader reader("a\n");
  EXPECT_EQ(ImportCSV("t", reader, params("redis")).Message, "当前引擎不支持 CSV 导入");
}

}  // namespace
}  // namespace dbquery

// Old MySQL and SQL Server servers through the ODBC driver manager (unixODBC) and the driver the
// connection text names. The deadline becomes the statement's query time-out, and a statement
// still running when it passes is cancelled from the watchdog.
#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <mutex>

#include <fmt/format.h>

#include "dbquery/encoding.h"
#include "dbquery/sql_client/drivers.h"

namespace dbquery {

namespace {

// SQLULEN has the width of a pointer, which matters because these integer attributes travel inside
// the pointer argument itself.
constexpr SQLULEN kLoginTimeoutSeconds = 8;

// Every diagnostic record of a handle, as "[state] text", joined.
std::string records(SQLSMALLINT type, SQLHANDLE h) {
  std::string out;
  // Records are numbered from 1, and the first number without a record ends the loop. Each pass
  // uses fresh buffers; state holds five characters and a terminator.
  for (SQLSMALLINT i = 1;; ++i) {
    SQLCHAR state[6] = {};
    SQLINTEGER native = 0;
    SQLCHAR text[1024] = {};
    SQLSMALLINT len = 0;
    SQLRETURN rc = SQLGetDiagRec(type, h, i, state, &native, text, sizeof text, &len);
    if (!SQL_SUCCEEDED(rc)) break;
    if (!out.empty()) out += "; ";
    out += fmt::format("[{}] {}", reinterpret_cast<char*>(state), reinterpret_cast<char*>(text));
  }
  // Callers build their error from this text, so a handle without records still gives a message.
  return out.empty() ? "ODBC error" : out;
}

std::string diagnostics(SQLSMALLINT type, SQLHANDLE h, bool latin1) {
  std::string text = records(type, h);
  return latin1 ? latin1ConnectionText(text) : text;
}

bool isBinarySQLType(SQLSMALLINT t) { return t == SQL_BINARY || t == SQL_VARBINARY || t == SQL_LONGVARBINARY; }

bool isIntSQLType(SQLSMALLINT t) {
  return t == SQL_TINYINT || t == SQL_SMALLINT || t == SQL_INTEGER || t == SQL_BIGINT;
}

bool isFloatSQLType(SQLSMALLINT t) { return t == SQL_REAL || t == SQL_FLOAT || t == SQL_DOUBLE; }

// Holds the ODBC 3 codes and the older ODBC 2 ones, whichever a driver reports. A time of day
// without a date is not listed, so cell() reads it as text.
bool isTimeSQLType(SQLSMALLINT t) {
  return t == SQL_TYPE_TIMESTAMP || t == SQL_TYPE_DATE || t == SQL_TIMESTAMP || t == SQL_DATE;
}

// The database's own type name; the ODBC name of the type when the driver gives none.
std::string typeNameOf(SQLHSTMT st, SQLUSMALLINT col, SQLSMALLINT sqlType) {
  SQLCHAR name[128] = {};
  SQLSMALLINT len = 0;
  std::string out;
  if (SQL_SUCCEEDED(SQLColAttribute(st, col, SQL_DESC_TYPE_NAME, name, sizeof name, &len, nullptr)))
    out = reinterpret_cast<char*>(name);
  // Only the three binary types have a fallback; any other type the driver leaves unnamed ends up
  // as an empty string.
  if (out.empty()) {
    if (sqlType == SQL_BINARY) return "SQL_BINARY";
    if (sqlType == SQL_VARBINARY) return "SQL_VARBINARY";
    if (sqlType == SQL_LONGVARBINARY) return "SQL_LONGVARBINARY";
  }
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// The statement in progress, shared with the watchdog that may cancel it.
struct Current {
  // Held across SQLCancel as well, so the handle cannot be freed between the null check and the
  // cancel.
  std::mutex mu;
  // Null while there is nothing to cancel. There is a single slot, so rows must be dropped before
  // the next statement starts on the same handle.
  SQLHSTMT stmt = SQL_NULL_HSTMT;
};

// Owns the statement handle that execute() returned and reads it forward only. Init() must succeed
// before the first Next(), because it fills the column lists that Next() walks. cur_ and dog_
// belong to the ODBCHandle, which therefore has to outlive the rows.
class ODBCRows : public Rows {
 public:
  ODBCRows(SQLHSTMT st, Current& cur, bool latin1, const Watchdog& dog)
      : st_(st), cur_(cur), latin1_(latin1), dog_(dog) {}
  ~ODBCRows() override {
    {
      // The slot is emptied before the handle is freed; in the other order the watchdog could
      // cancel a handle that no longer exists.
      std::lock_guard lock(cur_.mu);
      cur_.stmt = SQL_NULL_HSTMT;
    }
    SQLFreeHandle(SQL_HANDLE_STMT, st_);
  }

  Status Init(SQLSMALLINT n) {
    // ODBC counts columns from 1. The three vectors grow in step, so index i - 1 in each describes
    // column i.
    for (SQLUSMALLINT i = 1; i <= static_cast<SQLUSMALLINT>(n); ++i) {
      SQLCHAR name[256] = {};
      SQLSMALLINT nameLen = 0, type = 0, digits = 0, nullable = 0;
      SQLULEN size = 0;
      if (!SQL_SUCCEEDED(SQLDescribeCol(st_, i, name, sizeof name, &nameLen, &type, &size, &digits, &nullable)))
        return pellmor::Fail(diagnostics(SQL_HANDLE_STMT, st_, latin1_));
      const std::string column = reinterpret_cast<char*>(name);
      columns_.push_back(latin1_ ? latin1ConnectionText(column) : column);
      types_.push_back(typeNameOf(st_, i, type));
      sqlTypes_.push_back(type);
    }
    return {};
  }

  const std::vector<std::string>& Columns() const override { return columns_; }
  const std::vector<std::string>& Types() const override { return types_; }

  Expected<bool> Next(std::vector<Value>& row) override {
    SQLRETURN rc = SQLFetch(st_);
    if (rc == SQL_NO_DATA) return false;
    if (!SQL_SUCCEEDED(rc)) return fail();
    // At the end of the data or after a failed fetch, row keeps its old content; a cell that fails
    // later leaves it partly filled.
    row.clear();
    // Ascending order matters, as drivers may let SQLGetData move only forward through the columns
    // of a row.
    for (size_t i = 0; i < columns_.size(); ++i) {
      auto v = cell(static_cast<SQLUSMALLINT>(i + 1), sqlTypes_[i]);
      if (!v) return tl::unexpected(v.error());
      row.push_back(std::move(*v));
    }
    return true;
  }

 private:
  // A cancelled statement fails with the driver's own message, so the watchdog is asked first and
  // the caller sees the deadline as the cause.
  tl::unexpected<pellmor::Error> fail() {
    if (dog_.Expired()) return pellmor::Fail(kDeadlineExceeded);
    return pellmor::Fail(diagnostics(SQL_HANDLE_STMT, st_, latin1_));
  }

  // The SQL type found in Init() selects the C type, and the driver converts. NULL shows up only
  // in ind: without that check a NULL integer would read as the 0 that v starts with. DECIMAL has
  // no branch of its own and takes the text path, which keeps its digits.
  Expected<Value> cell(SQLUSMALLINT col, SQLSMALLINT type) {
    SQLLEN ind = 0;
    if (isIntSQLType(type)) {
      SQLBIGINT v = 0;
      if (!SQL_SUCCEEDED(SQLGetData(st_, col, SQL_C_SBIGINT, &v, 0, &ind))) return fail();
      return ind == SQL_NULL_DATA ? Value::Null() : Value::Int(v);
    }
    if (type == SQL_BIT) {
      unsigned char v = 0;
      if (!SQL_SUCCEEDED(SQLGetData(st_, col, SQL_C_BIT, &v, 0, &ind))) return fail();
      return ind == SQL_NULL_DATA ? Value::Null() : Value::Bool(v != 0);
    }
    if (isFloatSQLType(type)) {
      double v = 0;
      if (!SQL_SUCCEEDED(SQLGetData(st_, col, SQL_C_DOUBLE, &v, 0, &ind))) return fail();
      return ind == SQL_NULL_DATA ? Value::Null() : Value::Float(v);
    }
    if (isTimeSQLType(type)) {
      // The driver turns a plain date into a timestamp at midnight, so 2024-03-05 becomes
      // "2024-03-05 00:00:00". Fractions of a second are not printed.
      SQL_TIMESTAMP_STRUCT t{};
      if (!SQL_SUCCEEDED(SQLGetData(st_, col, SQL_C_TYPE_TIMESTAMP, &t, sizeof t, &ind))) return fail();
      if (ind == SQL_NULL_DATA) return Value::Null();
      return Value::Time(
          fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", t.year, t.month, t.day, t.hour, t.minute, t.second));
    }
    // Everything else arrives as the bytes the driver delivers, read piece by piece.
    const bool binary = isBinarySQLType(type);
    const SQLSMALLINT target = binary ? SQL_C_BINARY : SQL_C_CHAR;
    // The driver ends each character piece with a NUL that takes up buffer space; binary pieces
    // have none.
    const size_t terminator = binary ? 0 : 1;
    std::string out;
    char buf[8192];
    // Each call continues where the last one stopped. For a text of 10000 bytes the first call
    // sets ind to 10000, above the room of 8191, so 8191 bytes are kept; the second sets ind to
    // 1809 and returns SQL_SUCCESS, which ends the loop with 8191 + 1809 = 10000.
    for (;;) {
      SQLRETURN rc = SQLGetData(st_, col, target, buf, sizeof buf, &ind);
      if (rc == SQL_NO_DATA) break;
      if (!SQL_SUCCEEDED(rc)) return fail();
      if (ind == SQL_NULL_DATA) return Value::Null();
      const size_t room = sizeof buf - terminator;
      // ind is the length that remained before this call, not what fitted into buf, and
      // SQL_NO_TOTAL means the driver cannot tell. Both cases count as a full buffer.
      const size_t got = ind == SQL_NO_TOTAL || static_cast<size_t>(ind) > room ? room : static_cast<size_t>(ind);
      out.append(buf, got);
      if (rc == SQL_SUCCESS) break;
    }
    // Binary data is not re-encoded. Without latin1, character data also leaves as Value::Bytes.
    if (latin1_ && !binary) return Value::Text(latin1ConnectionText(out));
    return Value::Bytes(std::move(out));
  }

  SQLHSTMT st_;
  Current& cur_;
  bool latin1_;
  const Watchdog& dog_;
  std::vector<std::string> columns_, types_;
  std::vector<SQLSMALLINT> sqlTypes_;
};

// Owns the environment, the connection and the watchdog. Query() and Exec() both go through
// execute(), which puts the statement into current_, where the watchdog's callback finds it.
// Exec() releases the statement at once; Query() hands it to ODBCRows if the result has columns.
class ODBCHandle : public Handle {
 public:
  ODBCHandle(SQLHENV env, SQLHDBC dbc, bool latin1, Deadline deadline)
      : env_(env), dbc_(dbc), latin1_(latin1), deadline_(deadline), dog_(deadline, [this] { cancel(); }) {}
  ~ODBCHandle() override {
    // The watchdog goes first, since its callback works on a statement of this connection. Then
    // the connection is closed before its handle is freed, and the environment it came from goes
    // last.
    dog_.Stop();
    SQLDisconnect(dbc_);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
    SQLFreeHandle(SQL_HANDLE_ENV, env_);
  }

  Status Ping() override {
    if (dog_.Expired()) return pellmor::Fail(kDeadlineExceeded);
    // Asks the driver for its view of the connection and runs no statement. A driver that does not
    // answer the attribute counts as alive.
    SQLUINTEGER dead = SQL_CD_FALSE;
    if (SQL_SUCCEEDED(SQLGetConnectAttr(dbc_, SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr)) && dead == SQL_CD_TRUE)
      return pellmor::Fail(diagnostics(SQL_HANDLE_DBC, dbc_, latin1_) + " (connection lost)");
    return {};
  }

  Expected<std::unique_ptr<Rows>> Query(const std::string& sql, const std::vector<Param>& params) override {
    auto st = execute(sql, params);
    if (!st) return tl::unexpected(st.error());
    SQLSMALLINT n = 0;
    SQLNumResultCols(*st, &n);
    // Without columns there is only a count, read before release() frees the statement. A negative
    // count, the driver's "unknown", becomes 0.
    if (n == 0) {
      SQLLEN changed = 0;
      SQLRowCount(*st, &changed);
      release(*st);
      return std::unique_ptr<Rows>(new NoRows(changed < 0 ? 0 : static_cast<int64_t>(changed)));
    }
    // From here on rows owns the statement, so the early return below needs no release().
    auto rows = std::make_unique<ODBCRows>(*st, current_, latin1_, dog_);
    if (auto s = rows->Init(n); !s) return tl::unexpected(s.error());
    return std::unique_ptr<Rows>(std::move(rows));
  }

  Expected<int64_t> Exec(const std::string& sql, const std::vector<Param>& params) override {
    auto st = execute(sql, params);
    if (!st) return tl::unexpected(st.error());
    // A statement that returned rows changed none (drivers count the rows of a result here).
    SQLSMALLINT columns = 0;
    SQLNumResultCols(*st, &columns);
    SQLLEN n = 0;
    if (columns == 0) SQLRowCount(*st, &n);
    release(*st);
    return n < 0 ? 0 : static_cast<int64_t>(n);
  }

 private:
  void cancel() {
    std::lock_guard lock(current_.mu);
    if (current_.stmt != SQL_NULL_HSTMT) SQLCancel(current_.stmt);
  }

  void release(SQLHSTMT st) {
    {
      std::lock_guard lock(current_.mu);
      current_.stmt = SQL_NULL_HSTMT;
    }
    SQLFreeHandle(SQL_HANDLE_STMT, st);
  }

  // A statement with its parameters run to its first result; the statement handle is the caller's.
  Expected<SQLHSTMT> execute(const std::string& sql, const std::vector<Param>& params) {
    if (dog_.Expired()) return pellmor::Fail(kDeadlineExceeded);
    SQLHSTMT st = SQL_NULL_HSTMT;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &st)))
      return pellmor::Fail(diagnostics(SQL_HANDLE_DBC, dbc_, latin1_));
    {
      // Published before the statement is prepared or run, so that a deadline passing meanwhile
      // finds something to cancel.
      std::lock_guard lock(current_.mu);
      current_.stmt = st;
    }
    auto fail = [&]() -> tl::unexpected<pellmor::Error> {
      // Collected before release(), because the diagnostic records disappear with the handle.
      std::string err = diagnostics(SQL_HANDLE_STMT, st, latin1_);
      release(st);
      if (dog_.Expired()) return pellmor::Fail(kDeadlineExceeded);
      return pellmor::Fail(err);
    };
    // Whole seconds, rounded up; the watchdog cancels at the exact deadline.
    auto left = std::chrono::ceil<std::chrono::seconds>(deadline_ - Clock::now()).count();
    // With 2.3 seconds left the time-out is 3. It is at least 1, because 0 means no limit in ODBC.
    SQLSetStmtAttr(st, SQL_ATTR_QUERY_TIMEOUT,
                   reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(std::max<int64_t>(left, 1))), 0);
    // Sized once and not resized: SQLBindParameter keeps the address of each element, and the
    // driver reads it in SQLExecute. The bytes of params must stay in place just as long.
    std::vector<SQLLEN> lengths(params.size());
    SQLRETURN rc;
    if (params.empty()) {
      rc = SQLExecDirect(st, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())),
                         static_cast<SQLINTEGER>(sql.size()));
    } else {
      if (!SQL_SUCCEEDED(SQLPrepare(st, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())),
                                    static_cast<SQLINTEGER>(sql.size()))))
        return fail();
      for (size_t i = 0; i < params.size(); ++i) {
        const Param& v = params[i];
        lengths[i] = v ? static_cast<SQLLEN>(v->size()) : SQL_NULL_DATA;
        // An empty string and a NULL both declare size 1; lengths[i] tells them apart, with 0 for
        // the one and SQL_NULL_DATA for the other.
        const SQLULEN size = v ? std::max<size_t>(v->size(), 1) : 1;
        if (!SQL_SUCCEEDED(SQLBindParameter(st, static_cast<SQLUSMALLINT>(i + 1), SQL_PARAM_INPUT, SQL_C_CHAR,
                                            SQL_VARCHAR, size, 0, v ? const_cast<char*>(v->data()) : nullptr,
                                            static_cast<SQLLEN>(v ? v->size() : 0), &lengths[i])))
          return fail();
      }
      rc = SQLExecute(st);
    }
    // A change that matched no row answers "no data": a success with 0 rows.
    if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) return fail();
    // A cancelled SLEEP() may still answer normally; the deadline decides.
    if (dog_.Expired()) {
      release(st);
      return pellmor::Fail(kDeadlineExceeded);
    }
    return st;
  }

  SQLHENV env_;
  SQLHDBC dbc_;
  bool latin1_;
  Deadline deadline_;
  Current current_;
  // Declared after current_, so the slot its callback uses is constructed first.
  Watchdog dog_;
};

}  // namespace

// Each step that fails frees the handles made before it. The connect is bounded by the time-out
// attributes and not by deadline, which is only handed on to the ODBCHandle.
Expected<std::unique_ptr<Handle>> openODBC(const std::string& connText, bool latin1, Deadline deadline) {
  SQLHENV env = SQL_NULL_HENV;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env)))
    return pellmor::Fail("ODBC driver manager unavailable");
  // Has to come before the connection handle, which the driver manager refuses to allocate while
  // no version is declared.
  SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  SQLHDBC dbc = SQL_NULL_HDBC;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc))) {
    std::string err = diagnostics(SQL_HANDLE_ENV, env, latin1);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    return pellmor::Fail(err);
  }
  // A login time-out has an effect only when set before connecting.
  SQLSetConnectAttr(dbc, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(kLoginTimeoutSeconds), 0);
  SQLSetConnectAttr(dbc, SQL_ATTR_CONNECTION_TIMEOUT, reinterpret_cast<SQLPOINTER>(kLoginTimeoutSeconds), 0);
  SQLRETURN rc = SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(const_cast<char*>(connText.c_str())),
                                  static_cast<SQLSMALLINT>(connText.size()), nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
  if (!SQL_SUCCEEDED(rc)) {
    std::string err = diagnostics(SQL_HANDLE_DBC, dbc, latin1);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    return pellmor::Fail(err);
  }
  return std::unique_ptr<Handle>(new ODBCHandle(env, dbc, latin1, deadline));
}

}  // namespace dbquery

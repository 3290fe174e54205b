// SQL Server through FreeTDS db-lib (TDS 7.4, no encryption, 8 s to log in). Statements with
// parameters run through sp_executesql; the deadline cancels the statement in progress.
#include <sybdb.h>

#include <algorithm>
#include <mutex>

#include <fmt/format.h>

#include "common/text.h"
#include "dbquery/sql_client/drivers.h"
#include "dbquery/sql_client/mssql_text.h"

namespace dbquery {

namespace {

// Used twice: as db-lib's own login time-out and as the cap on the deadline while logging in.
constexpr int kLoginTimeoutSeconds = 8;

// What db-lib reported for one connection, and its deadline.
struct State {
  // While logging in this is the shorter login deadline; openNativeMSSQL then replaces it with the
  // caller's.
  Deadline deadline;
  // Several reports are joined with "; ". Cleared by send, so the text belongs to the latest
  // statement.
  std::string errors;
  // Set by onError when it gives up a statement whose deadline has passed.
  bool cancelled = false;
};

// The state of a login in progress (db-lib reports login errors without a connection).
thread_local State* loginState = nullptr;

// A connection carries its State only once MSSQLHandle has stored it; until then, and for reports
// without a connection, the login's State is used. May return null.
State* stateOf(DBPROCESS* dbproc) {
  if (dbproc) {
    if (auto* s = reinterpret_cast<State*>(dbgetuserdata(dbproc))) return s;
  }
  return loginState;
}

void note(State* s, std::string_view text) {
  if (!s) return;
  if (!s->errors.empty()) s->errors += "; ";
  s->errors += text;
}

// Called by db-lib from inside its own calls. It can only record text and choose whether to go on
// waiting; the failed call's return code then brings the error to the handle.
int onError(DBPROCESS* dbproc, int severity, int dberr, int oserr, char* dberrstr, char* oserrstr) {
  (void)severity;
  State* s = stateOf(dbproc);
  // The query time-out comes every second while a statement runs: it is cancelled only once its
  // deadline has passed.
  if (dberr == SYBETIME) {
    // INT_CONTINUE waits for another second. Without a State there is no deadline to go by, so the
    // statement is cancelled.
    if (s && Clock::now() < s->deadline) return INT_CONTINUE;
    if (s) s->cancelled = true;
    return INT_CANCEL;
  }
  std::string text = dberrstr ? dberrstr : fmt::format("db-lib error {}", dberr);
  if (oserr != 0 && oserrstr && *oserrstr) text += fmt::format(" ({})", oserrstr);
  note(s, text);
  return INT_CANCEL;
}

// Server messages arrive apart from db-lib's own errors, but end up in the same State, so a
// failure is told in the server's words where it gave any.
int onMessage(DBPROCESS* dbproc, DBINT msgno, int msgstate, int severity, char* msgtext, char*, char*, int) {
  // Level 10 and below are information ("Changed database context to ..."), not errors.
  if (severity <= 10) return 0;
  note(stateOf(dbproc),
       fmt::format("Msg {}, Level {}, State {}: {}", msgno, severity, msgstate, pellmor::Trim(msgtext ? msgtext : "")));
  return 0;
}

void initLibrary() {
  // The handlers and time-outs hold for the whole process, so they are installed once, before the
  // first login.
  static std::once_flag once;
  std::call_once(once, [] {
    dbinit();
    dberrhandle(onError);
    dbmsghandle(onMessage);
    dbsetlogintime(kLoginTimeoutSeconds);
    // Every connection's statements report each second, so the deadline is checked each second.
    dbsettime(1);
  });
}

bool isBinaryType(int t) { return t == SYBBINARY || t == SYBVARBINARY || t == SYBIMAGE; }

bool isIntType(int t) { return t == SYBINT1 || t == SYBINT2 || t == SYBINT4 || t == SYBINT8; }

bool isFloatType(int t) { return t == SYBFLT8 || t == SYBREAL; }

// A bare time of day is not listed, as cell() formats these types with a date; it takes the
// library's text form instead.
bool isTimeType(int t) {
  return t == SYBDATETIME || t == SYBDATETIME4 || t == SYBMSDATE || t == SYBMSDATETIME2 || t == SYBMSDATETIMEOFFSET;
}

// The rows of the current result, read straight from the connection. It refers to the handle's
// connection and State, so it must be destroyed before the handle.
class MSSQLRows : public Rows {
 public:
  MSSQLRows(DBPROCESS* db, State& state) : db_(db), state_(state) {
    const int n = dbnumcols(db_);
    // db-lib counts columns from 1.
    for (int i = 1; i <= n; ++i) {
      const char* name = dbcolname(db_, i);
      columns_.emplace_back(name ? name : "");
      const int type = dbcoltype(db_, i);
      kinds_.push_back(type);
      const char* printed = dbprtype(type);
      std::string t = printed ? printed : "";
      for (char& c : t)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      types_.push_back(std::move(t));
    }
  }
  // Rows not read are dropped so the connection can take the next statement.
  ~MSSQLRows() override { dbcancel(db_); }

  const std::vector<std::string>& Columns() const override { return columns_; }
  const std::vector<std::string>& Types() const override { return types_; }

  Expected<bool> Next(std::vector<Value>& row) override {
    const STATUS rc = dbnextrow(db_);
    if (rc == NO_MORE_ROWS) return false;
    if (rc == FAIL || rc == BUF_FULL) {
      // The deadline is tested before the collected errors, because a cancelled read may have left
      // text of its own.
      if (state_.cancelled || Clock::now() >= state_.deadline) return pellmor::Fail(kDeadlineExceeded);
      return pellmor::Fail(state_.errors.empty() ? "SQL Server: reading a row failed" : state_.errors);
    }
    row.clear();
    for (size_t i = 0; i < columns_.size(); ++i) row.push_back(cell(static_cast<int>(i + 1), kinds_[i]));
    return true;
  }

 private:
  Value cell(int col, int type) {
    const BYTE* data = dbdata(db_, col);
    const DBINT len = dbdatlen(db_, col);
    // NULL is a missing pointer together with no length. A zero-length value that has a pointer
    // goes on and becomes an empty value.
    if (!data && len <= 0) return Value::Null();
    const auto* bytes = reinterpret_cast<const char*>(data);
    if (isBinaryType(type)) return Value::Bytes(std::string(bytes, static_cast<size_t>(len)));
    if (type == SYBBIT) return Value::Bool(*data != 0);
    if (isIntType(type)) {
      DBBIGINT v = 0;
      // Every integer width is widened to 64 bits, so there is one integer form to hand on.
      dbconvert(db_, type, data, len, SYBINT8, reinterpret_cast<BYTE*>(&v), sizeof v);
      return Value::Int(v);
    }
    if (isFloatType(type)) {
      DBFLT8 v = 0;
      dbconvert(db_, type, data, len, SYBFLT8, reinterpret_cast<BYTE*>(&v), sizeof v);
      return Value::Float(v);
    }
    if (isTimeType(type)) {
      DBDATEREC2 d{};
      // Months are counted from 0 here, so a datemonth of 2 prints as 03. Fractions of a second
      // and time zone offsets are not printed. If the value cannot be taken apart, it falls
      // through to the text form at the end.
      if (dbanydatecrack(db_, &d, type, data) == SUCCEED)
        return Value::Time(fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", d.dateyear, d.datemonth + 1, d.datedmonth,
                                       d.datehour, d.dateminute, d.datesecond));
    }
    if (type == SYBCHAR || type == SYBVARCHAR || type == SYBTEXT || type == SYBNVARCHAR || type == SYBNTEXT)
      return Value::Bytes(std::string(bytes, static_cast<size_t>(len)));
    // Decimals, money, identifiers and the rest in the library's text form.
    std::string out(static_cast<size_t>(len) * 2 + 64, '\0');
    // The buffer has twice the value's length plus 64 bytes, since text is longer than the packed
    // form: a 16-byte identifier gets 96 bytes for its 36 characters.
    const DBINT n =
        dbconvert(db_, type, data, len, SYBCHAR, reinterpret_cast<BYTE*>(out.data()), static_cast<DBINT>(out.size()));
    // A failed conversion returns a negative count and gives an empty text; otherwise the unused
    // tail of the buffer is cut off.
    out.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return Value::Bytes(pellmor::Trim(out));
  }

  DBPROCESS* db_;
  State& state_;
  std::vector<std::string> columns_, types_;
  std::vector<int> kinds_;
};

// Owns the connection and its State. The State lives on the heap, so the address stored with the
// connection stays good when the pointer is moved in here.
class MSSQLHandle : public Handle {
 public:
  MSSQLHandle(DBPROCESS* db, std::unique_ptr<State> state) : db_(db), state_(std::move(state)) {
    dbsetuserdata(db_, reinterpret_cast<BYTE*>(state_.get()));
  }
  // Closing comes before the members are destroyed, so a report made during dbclose still finds
  // its State.
  ~MSSQLHandle() override { dbclose(db_); }

  Status Ping() override {
    if (Clock::now() >= state_->deadline) return pellmor::Fail(kDeadlineExceeded);
    // No round trip to the server: this reads what the client library already knows about the
    // connection.
    if (DBDEAD(db_)) return pellmor::Fail(state_->errors.empty() ? "SQL Server: connection lost" : state_->errors);
    return {};
  }

  Expected<std::unique_ptr<Rows>> Query(const std::string& sql, const std::vector<Param>& params) override {
    if (auto s = send(sql, params); !s) return tl::unexpected(s.error());
    // The first result that has columns is the grid; results before it (counts) are passed.
    int64_t affected = 0;
    for (;;) {
      const RETCODE rc = dbresults(db_);
      // Without any columns in the batch, the last known count is handed on through NoRows.
      if (rc == NO_MORE_RESULTS) return std::unique_ptr<Rows>(new NoRows(affected));
      if (rc != SUCCEED) return fail();
      if (dbnumcols(db_) > 0) return std::unique_ptr<Rows>(new MSSQLRows(db_, *state_));
      // A negative count means the result has none, and the earlier one is kept. Counts are not
      // summed: 3 followed by 5 gives 5.
      if (const DBINT n = dbcount(db_); n >= 0) affected = n;
    }
  }

  Expected<int64_t> Exec(const std::string& sql, const std::vector<Param>& params) override {
    if (auto s = send(sql, params); !s) return tl::unexpected(s.error());
    int64_t affected = 0;
    // Runs through every result of the batch; a failure in a later one would otherwise go
    // unnoticed, and the connection would not be free for the next statement.
    for (;;) {
      const RETCODE rc = dbresults(db_);
      if (rc == NO_MORE_RESULTS) return affected;
      if (rc != SUCCEED) return fail();
      // Drops the rows of this result only; the results after it are still read.
      if (dbnumcols(db_) > 0) dbcanquery(db_);
      if (const DBINT n = dbcount(db_); n >= 0) affected = n;
    }
  }

 private:
  // Clears what is pending on the connection, then picks the error. The deadline goes first, so a
  // cancelled statement is not reported with db-lib's time-out text.
  tl::unexpected<pellmor::Error> fail() {
    dbcancel(db_);
    if (state_->cancelled || Clock::now() >= state_->deadline) return pellmor::Fail(kDeadlineExceeded);
    return pellmor::Fail(state_->errors.empty() ? "SQL Server: statement failed" : state_->errors);
  }

  Status send(const std::string& sql, const std::vector<Param>& params) {
    if (Clock::now() >= state_->deadline) return pellmor::Fail(kDeadlineExceeded);
    // What an earlier statement left behind must not be blamed on this one.
    state_->errors.clear();
    state_->cancelled = false;
    auto batch = mssqlBatch(sql, params);
    if (!batch) return tl::unexpected(batch.error());
    // dbcmd only fills the command buffer; dbsqlexec sends it and waits for the server's first
    // answer.
    if (dbcmd(db_, batch->c_str()) != SUCCEED || dbsqlexec(db_) != SUCCEED) return fail();
    return {};
  }

  DBPROCESS* db_;
  std::unique_ptr<State> state_;
};

}  // namespace

Expected<std::unique_ptr<Handle>> openNativeMSSQL(const ConnParams& p, Deadline deadline) {
  initLibrary();
  auto state = std::make_unique<State>();
  // The login has 8 s at most; the statements have the whole deadline.
  state->deadline = std::min(deadline, Clock::now() + std::chrono::seconds(kLoginTimeoutSeconds));
  LOGINREC* login = dblogin();
  if (!login) return pellmor::Fail("out of memory");
  DBSETLUSER(login, p.Username.empty() ? "sa" : p.Username.c_str());
  DBSETLPWD(login, p.Password.c_str());
  DBSETLAPP(login, "Pellmor");
  DBSETLCHARSET(login, "UTF-8");
  DBSETLENCRYPT(login, FALSE);
  dbsetlversion(login, DBVERSION_74);
  if (!p.DBName.empty()) DBSETLDBNAME(login, p.DBName.c_str());
  const std::string host = pellmor::Trim(p.Host);
  const std::string server = fmt::format("{}:{}", host.empty() ? "127.0.0.1" : host, p.Port < 1 ? 1433 : p.Port);
  // Set just around dbopen, as reports of a failed login have no stored State to go to. It is per
  // thread, so logins in parallel do not mix their errors.
  loginState = state.get();
  DBPROCESS* db = dbopen(login, server.c_str());
  loginState = nullptr;
  // The login record is needed only for dbopen and is freed whether or not that worked.
  dbloginfree(login);
  if (!db) return pellmor::Fail(state->errors.empty() ? "SQL Server: connection failed" : state->errors);
  state->deadline = deadline;
  return std::unique_ptr<Handle>(new MSSQLHandle(db, std::move(state)));
}

}  // namespace dbquery

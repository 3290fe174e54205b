// PostgreSQL servers through libpq: parameters and results in text form, typed by column OID;
// the rows of a query are read one at a time.
#include <libpq-fe.h>

#include <cstdlib>
#include <utility>

#include <fmt/format.h>

#include "dbquery/sql_client/drivers.h"

namespace dbquery {

namespace {

// Built-in type OIDs (pg_type.dat).
enum : Oid {
  kBool = 16,
  kBytea = 17,
  kInt8 = 20,
  kInt2 = 21,
  kInt4 = 23,
  kText = 25,
  kOid = 26,
  kJson = 114,
  kFloat4 = 700,
  kFloat8 = 701,
  kBpchar = 1042,
  kVarchar = 1043,
  kDate = 1082,
  kTime = 1083,
  kTimestamp = 1114,
  kTimestamptz = 1184,
  kNumeric = 1700,
  kUuid = 2950,
  kJsonb = 3802,
  kName = 19,
};

// An empty name marks a type outside the list, such as an array; cell() passes the values of such
// a type on as text.
std::string typeName(Oid oid) {
  switch (oid) {
    case kBool:
      return "BOOL";
    case kBytea:
      return "BYTEA";
    case kInt8:
      return "INT8";
    case kInt2:
      return "INT2";
    case kInt4:
      return "INT4";
    case kText:
      return "TEXT";
    case kOid:
      return "OID";
    case kJson:
      return "JSON";
    case kFloat4:
      return "FLOAT4";
    case kFloat8:
      return "FLOAT8";
    case kBpchar:
      return "BPCHAR";
    case kVarchar:
      return "VARCHAR";
    case kDate:
      return "DATE";
    case kTime:
      return "TIME";
    case kTimestamp:
      return "TIMESTAMP";
    case kTimestamptz:
      return "TIMESTAMPTZ";
    case kNumeric:
      return "NUMERIC";
    case kUuid:
      return "UUID";
    case kJsonb:
      return "JSONB";
    case kName:
      return "NAME";
    default:
      return "";
  }
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// bytea in its hex output form "\x0a1b..".
std::string byteaBytes(const char* text, size_t n) {
  // Text without the prefix is returned unchanged.
  if (n < 2 || text[0] != '\\' || text[1] != 'x') return std::string(text, n);
  std::string out;
  out.reserve((n - 2) / 2);
  // Two digits make one byte, starting after the prefix: "\x0a1b" has n = 6 and gives 0 * 16 + 10
  // = 10 and 1 * 16 + 11 = 27.
  for (size_t i = 2; i + 1 < n; i += 2) out += static_cast<char>(hexDigit(text[i]) * 16 + hexDigit(text[i + 1]));
  return out;
}

// NULL has to be sorted out before the call, as Next() does, because libpq shows it as an empty
// string. strtoll and strtod rely on the NUL that libpq puts after each value. NUMERIC falls to
// the default and stays text, which keeps all its digits.
Value cell(Oid oid, const char* text, size_t n) {
  switch (oid) {
    case kInt2:
    case kInt4:
    case kInt8:
    case kOid:
      return Value::Int(std::strtoll(text, nullptr, 10));
    case kFloat4:
    case kFloat8:
      return Value::Float(std::strtod(text, nullptr));
    case kBool:
      return Value::Bool(n > 0 && text[0] == 't');
    case kBytea:
      return Value::Bytes(byteaBytes(text, n));
    case kDate:
      // Gives a date the shape of a timestamp: "2024-03-05" becomes "2024-03-05 00:00:00". This
      // relies on the DateStyle set in openPostgres().
      return Value::Time(std::string(text, n) + " 00:00:00");
    case kTimestamp:
    case kTimestamptz:
      return Value::Time(std::string(text, n));
    default:
      return Value::Text(std::string(text, n));
  }
}

// Gives, for example, "ERROR: division by zero (SQLSTATE 22012)". A result without a primary
// message, a null one included, falls back to the connection's message.
std::string resultError(const PGresult* r, PGconn* c) {
  const char* severity = PQresultErrorField(r, PG_DIAG_SEVERITY_NONLOCALIZED);
  const char* primary = PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY);
  const char* state = PQresultErrorField(r, PG_DIAG_SQLSTATE);
  if (!primary) return PQerrorMessage(c);
  return fmt::format("{}: {} (SQLSTATE {})", severity ? severity : "ERROR", primary, state ? state : "");
}

// Rows one at a time (single-row mode): no more of the result is held than one row. Rows left
// unread when it is dropped are cancelled on the server, so a large result is never downloaded.
class PGRows : public Rows {
 public:
  // Takes over first, which carries the column names and types even if the query found no rows. It
  // stays in pending_ because it may already hold the first row.
  PGRows(PGconn* c, PGcancel* cancel, PGresult* first, const Watchdog& dog)
      : c_(c), cancel_(cancel), pending_(first), dog_(dog) {
    int n = PQnfields(first);
    for (int i = 0; i < n; ++i) {
      columns_.emplace_back(PQfname(first, i));
      types_.push_back(typeName(PQftype(first, i)));
    }
  }
  ~PGRows() override {
    if (pending_) PQclear(pending_);
    // The cancel only asks the server to stop. Results already under way, and the error the cancel
    // causes, must still be drained before the connection takes another statement.
    if (!done_ && cancel_) {
      char buf[256];
      PQcancel(cancel_, buf, sizeof buf);
    }
    drain(c_);
  }

  const std::vector<std::string>& Columns() const override { return columns_; }
  const std::vector<std::string>& Types() const override { return types_; }

  Expected<bool> Next(std::vector<Value>& row) override {
    if (done_) return false;
    // The exchange empties pending_, so the first result is used once and the destructor does not
    // clear it again.
    PGresult* r = pending_ ? std::exchange(pending_, nullptr) : PQgetResult(c_);
    const ExecStatusType st = PQresultStatus(r);
    // A query with three rows arrives as three PGRES_SINGLE_TUPLE results, then a PGRES_TUPLES_OK
    // without rows, then null.
    if (st == PGRES_SINGLE_TUPLE) {
      row.clear();
      for (int i = 0; i < static_cast<int>(columns_.size()); ++i) {
        if (PQgetisnull(r, 0, i)) {
          row.push_back(Value::Null());
          continue;
        }
        row.push_back(cell(PQftype(r, i), PQgetvalue(r, 0, i), static_cast<size_t>(PQgetlength(r, 0, i))));
      }
      PQclear(r);
      return true;
    }
    // Set at the end and on an error alike: later calls return false without touching the
    // connection, and the destructor sends no cancel.
    done_ = true;
    // The message is copied before PQclear frees the result; PQclear accepts null.
    std::string err = st == PGRES_TUPLES_OK || !r ? std::string() : resultError(r, c_);
    PQclear(r);
    drain(c_);
    if (err.empty()) return false;
    if (dog_.Expired()) return pellmor::Fail(kDeadlineExceeded);
    return pellmor::Fail(err);
  }

  // Reads the connection's remaining results until it is ready for the next statement.
  static void drain(PGconn* c) {
    while (PGresult* r = PQgetResult(c)) PQclear(r);
  }

 private:
  PGconn* c_;
  // Borrowed from the PGHandle, as are c_ and dog_, so the handle must outlive the rows.
  PGcancel* cancel_;
  PGresult* pending_;
  const Watchdog& dog_;
  bool done_ = false;
  std::vector<std::string> columns_, types_;
};

// Owns the connection and its cancel object. Exec() and Ping() collect a whole result through
// exec(), while Query() reads in single-row mode and leaves the connection to PGRows. Those rows
// should be dropped before another statement runs.
class PGHandle : public Handle {
 public:
  PGHandle(PGconn* c, Deadline deadline)
      : c_(c), cancel_(PQgetCancel(c)), dog_(deadline, [this] {
          char buf[256];
          if (cancel_) PQcancel(cancel_, buf, sizeof buf);
        }) {}
  ~PGHandle() override {
    // The watchdog stops before the cancel object its callback uses is freed.
    dog_.Stop();
    if (cancel_) PQfreeCancel(cancel_);
    PQfinish(c_);
  }

  Status Ping() override {
    // An empty statement still makes the round trip to the server; it answers PGRES_EMPTY_QUERY,
    // which exec() accepts.
    auto r = exec(";", {});
    if (!r) return tl::unexpected(r.error());
    PQclear(*r);
    return {};
  }

  Expected<std::unique_ptr<Rows>> Query(const std::string& sql, const std::vector<Param>& params) override {
    if (dog_.Expired()) return pellmor::Fail(kDeadlineExceeded);
    const std::vector<const char*> values = paramValues(params);
    // The null type list leaves the parameter types to the server, and the last 0 asks for results
    // as text, the form cell() parses.
    if (!PQsendQueryParams(c_, sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(), nullptr, nullptr,
                           0))
      return failWith(std::string(PQerrorMessage(c_)));
    // Accepted only between sending the query and reading its first result.
    if (!PQsetSingleRowMode(c_)) {
      PGRows::drain(c_);
      return pellmor::Fail("PostgreSQL: single-row mode refused");
    }
    PGresult* first = PQgetResult(c_);
    const ExecStatusType st = PQresultStatus(first);
    if (st == PGRES_SINGLE_TUPLE || st == PGRES_TUPLES_OK)
      return std::unique_ptr<Rows>(new PGRows(c_, cancel_, first, dog_));
    if (st == PGRES_COMMAND_OK || st == PGRES_EMPTY_QUERY) {
      // changed() also clears first, which must not be used after this.
      const int64_t n = changed(first);
      PGRows::drain(c_);
      return std::unique_ptr<Rows>(new NoRows(n));
    }
    std::string err = first ? resultError(first, c_) : std::string(PQerrorMessage(c_));
    PQclear(first);
    PGRows::drain(c_);
    return failWith(err);
  }

  Expected<int64_t> Exec(const std::string& sql, const std::vector<Param>& params) override {
    auto r = exec(sql, params);
    if (!r) return tl::unexpected(r.error());
    // Rows a statement returned are no rows it changed.
    if (PQresultStatus(*r) == PGRES_TUPLES_OK) {
      // An INSERT with RETURNING ends here too and reports 0.
      PQclear(*r);
      return 0;
    }
    return changed(*r);
  }

 private:
  // The pointers lead into params, which must outlive the call that sends them. A Param without a
  // value becomes a null pointer, libpq's form of SQL NULL.
  static std::vector<const char*> paramValues(const std::vector<Param>& params) {
    std::vector<const char*> values;
    values.reserve(params.size());
    for (const Param& p : params) values.push_back(p ? p->c_str() : nullptr);
    return values;
  }

  tl::unexpected<pellmor::Error> failWith(const std::string& err) {
    if (dog_.Expired()) return pellmor::Fail(kDeadlineExceeded);
    return pellmor::Fail(err);
  }

  // Holds the complete result in memory. On success the caller must clear it, directly or through
  // changed().
  Expected<PGresult*> exec(const std::string& sql, const std::vector<Param>& params) {
    if (dog_.Expired()) return pellmor::Fail(kDeadlineExceeded);
    const std::vector<const char*> values = paramValues(params);
    PGresult* r =
        PQexecParams(c_, sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(), nullptr, nullptr, 0);
    // For a null result libpq reports PGRES_FATAL_ERROR, so it takes the error path below.
    ExecStatusType st = PQresultStatus(r);
    if (st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK || st == PGRES_EMPTY_QUERY) return r;
    std::string err = r ? resultError(r, c_) : std::string(PQerrorMessage(c_));
    PQclear(r);
    return failWith(err);
  }

  // The count of a result without rows, which is cleared.
  static int64_t changed(PGresult* r) {
    // The count comes as text: "3" after an UPDATE of three rows, and "" after a CREATE TABLE,
    // which strtoll turns into 0.
    const int64_t n = std::strtoll(PQcmdTuples(r), nullptr, 10);
    PQclear(r);
    return n;
  }

  PGconn* c_;
  PGcancel* cancel_;
  // Declared after cancel_, which its callback reads, so cancel_ is set first.
  Watchdog dog_;
};

}  // namespace

Expected<std::unique_ptr<Handle>> openPostgres(const ConnParams& p, Deadline deadline) {
  const std::string port = std::to_string(p.Port);
  // Paired with values by position, and both end in a null pointer, so an entry added here needs
  // its partner there.
  const char* keys[] = {"host",
                        "port",
                        "user",
                        "password",
                        "dbname",
                        "sslmode",
                        "connect_timeout",
                        "client_encoding",
                        "application_name",
                        "options",
                        nullptr};
  const std::string host = p.Host.empty() ? "localhost" : p.Host;
  const char* values[] = {host.c_str(), port.c_str(), p.Username.empty() ? "postgres" : p.Username.c_str(),
                          p.Password.c_str(), p.DBName.empty() ? "postgres" : p.DBName.c_str(), "disable", "8", "UTF8",
                          "pellmor",
                          // Dates as YYYY-MM-DD whatever the role or database sets.
                          "-c DateStyle=ISO,YMD", nullptr};
  // The final 0 makes libpq take dbname literally instead of expanding it as a connection string.
  PGconn* c = PQconnectdbParams(keys, values, 0);
  if (!c) return pellmor::Fail("out of memory");
  if (PQstatus(c) != CONNECTION_OK) {
    // A failed connection still has to be finished, and its message is copied first because
    // PQfinish frees it.
    std::string err = PQerrorMessage(c);
    PQfinish(c);
    return pellmor::Fail(err);
  }
  return std::unique_ptr<Handle>(new PGHandle(c, deadline));
}

}  // namespace dbquery

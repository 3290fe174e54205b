// MySQL and MariaDB servers through MariaDB Connector/C. Statements without parameters use the
// text protocol (rows streamed); statements with parameters are prepared.
#include <mysql.h>

#include <errmsg.h>

#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>

#include <fmt/format.h>

#include "dbquery/sql_client/drivers.h"
#include "platform/net.h"

namespace dbquery {

namespace {

// Text and byte columns share their type codes; this character set number on a column is what
// tells them apart in typeName.
constexpr unsigned kBinaryCharset = 63;

// With a number the text reads like "Error 1064 (42000): ..."; without one the library's words
// stand alone.
std::string errorText(MYSQL* m) {
  unsigned code = mysql_errno(m);
  if (code == 0) return mysql_error(m);
  return fmt::format("Error {} ({}): {}", code, mysql_sqlstate(m), mysql_error(m));
}

// Errors of a prepared statement are kept on the statement itself, so they must be read before it
// is closed.
std::string stmtErrorText(MYSQL_STMT* st) {
  return fmt::format("Error {} ({}): {}", mysql_stmt_errno(st), mysql_stmt_sqlstate(st), mysql_stmt_error(st));
}

// The connection the profile describes, every setting applied before connecting; an UPDATE counts
// the rows it matched, as on the other engines. A failure's client error number goes to *code.
Expected<MYSQL*> connect(const ConnParams& p, unsigned* code = nullptr) {
  // The library's global set-up is not safe to race; calls of several threads meet here.
  static std::once_flag once;
  std::call_once(once, [] { mysql_library_init(0, nullptr, nullptr); });
  MYSQL* m = mysql_init(nullptr);
  if (!m) return pellmor::Fail("out of memory");
  // Both in seconds. The read and write limit applies to each wait on the socket, apart from the
  // handle's deadline.
  unsigned connectTimeout = 8, ioTimeout = 30;
  my_bool off = 0;
  unsigned tcp = MYSQL_PROTOCOL_TCP;
  mysql_optionsv(m, MYSQL_OPT_CONNECT_TIMEOUT, &connectTimeout);
  mysql_optionsv(m, MYSQL_OPT_READ_TIMEOUT, &ioTimeout);
  mysql_optionsv(m, MYSQL_OPT_WRITE_TIMEOUT, &ioTimeout);
  mysql_optionsv(m, MYSQL_SET_CHARSET_NAME, "utf8mb4");
  mysql_optionsv(m, MYSQL_OPT_SSL_ENFORCE, &off);
  mysql_optionsv(m, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &off);
  // Old-style (pre-4.1) password hashes are allowed, as native ones are.
  mysql_optionsv(m, MYSQL_SECURE_AUTH, &off);
  // "localhost" is a TCP address here too, never the local socket.
  mysql_optionsv(m, MYSQL_OPT_PROTOCOL, &tcp);
  const std::string host = p.Host.empty() ? "127.0.0.1" : p.Host;
  const std::string user = p.Username.empty() ? "root" : p.Username;
  if (!mysql_real_connect(m, host.c_str(), user.c_str(), p.Password.c_str(),
                          p.DBName.empty() ? nullptr : p.DBName.c_str(), static_cast<unsigned>(p.Port), nullptr,
                          CLIENT_FOUND_ROWS)) {
    // Text and number are copied out first, as mysql_close frees the object that holds them.
    std::string err = errorText(m);
    if (code) *code = mysql_errno(m);
    mysql_close(m);
    return pellmor::Fail(err);
  }
  // The caller owns the connection and has to close it.
  return m;
}

// The client speaks only the 4.1 protocol and, against an older server, fails in words that do
// not say why (a lost connection, a refused login); the server's greeting tells.
std::optional<std::string> olderThan41(const ConnParams& p) {
  const std::string host = p.Host.empty() ? "127.0.0.1" : p.Host;
  // A host that contains a colon is put in brackets, so its own colons are not taken for the one
  // before the port.
  const std::string address =
      host.find(':') == std::string::npos ? fmt::format("{}:{}", host, p.Port) : fmt::format("[{}]:{}", host, p.Port);
  auto greeting = platform::TcpFirstBytes(address, 512, std::chrono::seconds(3));
  // Four header bytes and the protocol version are the least that can be judged. No answer means
  // no verdict, and the caller keeps its first error.
  if (!greeting || greeting->size() < 5) return std::nullopt;
  const std::string& g = *greeting;
  // Packet header (3 length bytes and a sequence number), then the protocol version.
  const auto protocol = static_cast<unsigned char>(g[4]);
  if (protocol == 0xff) return std::nullopt;  // an error packet, not a greeting
  size_t i = 5;
  std::string version;
  while (i < g.size() && g[i] != '\0') version += g[i++];
  if (protocol < 10)
    return fmt::format("server {} speaks protocol {}; the client requires protocol 41", version, protocol);
  // Version's NUL, thread id, first part of the scramble and its filler, then the capabilities.
  i += 1 + 4 + 8 + 1;
  // Both capability bytes must have arrived. With a six-character version the loop stops at 11,
  // and the skip of 14 leads to bytes 25 and 26.
  if (i + 2 > g.size()) return std::nullopt;
  // Low byte first. The 4.1 flag is 0x200, so it sits in the second byte: 0xff 0xf7 makes 0xf7ff,
  // which has it set.
  const unsigned capabilities = static_cast<unsigned char>(g[i]) | static_cast<unsigned char>(g[i + 1]) << 8;
  if (capabilities & CLIENT_PROTOCOL_41) return std::nullopt;
  return fmt::format("server {} is older than MySQL 4.1; the client requires protocol 41", version);
}

// TIME is left out: it carries no date and may be a span longer than a day, so it stays text.
bool isTimeType(enum_field_types t) {
  return t == MYSQL_TYPE_DATETIME || t == MYSQL_TYPE_TIMESTAMP || t == MYSQL_TYPE_DATE || t == MYSQL_TYPE_DATETIME2 ||
         t == MYSQL_TYPE_TIMESTAMP2 || t == MYSQL_TYPE_NEWDATE;
}

bool isIntType(enum_field_types t) {
  return t == MYSQL_TYPE_TINY || t == MYSQL_TYPE_SHORT || t == MYSQL_TYPE_LONG || t == MYSQL_TYPE_INT24 ||
         t == MYSQL_TYPE_LONGLONG || t == MYSQL_TYPE_YEAR;
}

// The name is rebuilt from the type code, with the character set deciding between pairs such as
// BLOB and TEXT. A code not listed gives an empty name.
std::string typeName(const MYSQL_FIELD& f) {
  const bool binary = f.charsetnr == kBinaryCharset;
  switch (f.type) {
    case MYSQL_TYPE_TINY_BLOB:
    case MYSQL_TYPE_MEDIUM_BLOB:
    case MYSQL_TYPE_LONG_BLOB:
    case MYSQL_TYPE_BLOB:
      return binary ? "BLOB" : "TEXT";
    case MYSQL_TYPE_VAR_STRING:
    case MYSQL_TYPE_VARCHAR:
      return binary ? "VARBINARY" : "VARCHAR";
    case MYSQL_TYPE_STRING:
      return binary ? "BINARY" : "CHAR";
    case MYSQL_TYPE_GEOMETRY:
      return "GEOMETRY";
    case MYSQL_TYPE_TINY:
      return "TINYINT";
    case MYSQL_TYPE_SHORT:
      return "SMALLINT";
    case MYSQL_TYPE_LONG:
      return "INT";
    case MYSQL_TYPE_INT24:
      return "MEDIUMINT";
    case MYSQL_TYPE_LONGLONG:
      return "BIGINT";
    case MYSQL_TYPE_FLOAT:
      return "FLOAT";
    case MYSQL_TYPE_DOUBLE:
      return "DOUBLE";
    case MYSQL_TYPE_DECIMAL:
    case MYSQL_TYPE_NEWDECIMAL:
      return "DECIMAL";
    case MYSQL_TYPE_DATE:
    case MYSQL_TYPE_NEWDATE:
      return "DATE";
    case MYSQL_TYPE_DATETIME:
    case MYSQL_TYPE_DATETIME2:
      return "DATETIME";
    case MYSQL_TYPE_TIMESTAMP:
    case MYSQL_TYPE_TIMESTAMP2:
      return "TIMESTAMP";
    case MYSQL_TYPE_TIME:
    case MYSQL_TYPE_TIME2:
      return "TIME";
    case MYSQL_TYPE_YEAR:
      return "YEAR";
    case MYSQL_TYPE_BIT:
      return "BIT";
    case MYSQL_TYPE_JSON:
      return "JSON";
    default:
      return "";
  }
}

// A date-time text as a point in time; a bare date is midnight.
Value timeValue(std::string text) {
  // Ten characters are a date alone (YYYY-MM-DD).
  if (text.size() == 10) text += " 00:00:00";
  return Value::Time(std::move(text));
}

// Rows as the server streams them; rows left unread when it is dropped are stopped on the server
// (`stop`), so the rest of a large result is not sent only to be thrown away.
class TextRows : public Rows {
 public:
  // Keeps a reference to the handle's watchdog and a callback into the handle, so the rows must be
  // destroyed before the handle.
  TextRows(MYSQL* m, MYSQL_RES* res, const Watchdog& dog, std::function<void()> stop)
      : m_(m), res_(res), dog_(dog), stop_(std::move(stop)) {
    unsigned n = mysql_num_fields(res_);
    MYSQL_FIELD* fields = mysql_fetch_fields(res_);
    for (unsigned i = 0; i < n; ++i) {
      columns_.emplace_back(fields[i].name, fields[i].name_length);
      types_.push_back(typeName(fields[i]));
      kinds_.push_back(fields[i].type);
    }
  }
  ~TextRows() override {
    // Freeing a streamed result first reads all rows still on their way. Stopping the statement
    // beforehand keeps that short, for example when queryToResult leaves after 500 rows.
    if (!done_) stop_();
    mysql_free_result(res_);
  }

  const std::vector<std::string>& Columns() const override { return columns_; }
  const std::vector<std::string>& Types() const override { return types_; }

  Expected<bool> Next(std::vector<Value>& row) override {
    MYSQL_ROW r = mysql_fetch_row(res_);
    // A null row is either the end or a failure. Nothing is left to stop in both cases, so done_
    // is set first. The deadline is asked before the error number, as a statement killed by the
    // watchdog must not pass for a complete result.
    if (!r) {
      done_ = true;
      if (dog_.Expired()) return pellmor::Fail(kDeadlineExceeded);
      if (mysql_errno(m_) == 0) return false;
      return pellmor::Fail(errorText(m_));
    }
    // The lengths belong to the row just fetched and are needed because values may contain NUL
    // bytes.
    unsigned long* lens = mysql_fetch_lengths(res_);
    row.clear();
    for (size_t i = 0; i < columns_.size(); ++i) {
      // A null pointer is SQL NULL; an empty string has a pointer and a length of 0.
      if (!r[i]) {
        row.push_back(Value::Null());
        continue;
      }
      std::string s(r[i], lens[i]);
      // The text protocol delivers every value as bytes; only dates and times are parsed.
      row.push_back(isTimeType(kinds_[i]) ? timeValue(std::move(s)) : Value::Bytes(std::move(s)));
    }
    return true;
  }

 private:
  MYSQL* m_;
  MYSQL_RES* res_;
  const Watchdog& dog_;
  std::function<void()> stop_;
  bool done_ = false;
  std::vector<std::string> columns_, types_;
  std::vector<enum_field_types> kinds_;
};

// A prepared statement's rows, all fetched to the client first (catalogue and key queries).
class StmtRows : public Rows {
 public:
  // Takes over both pointers at once, so they are released even when Init fails.
  StmtRows(MYSQL_STMT* st, MYSQL_RES* meta) : st_(st), meta_(meta) {}
  ~StmtRows() override {
    mysql_free_result(meta_);
    mysql_stmt_close(st_);
  }

  // Must succeed before the first Next. The order matters: the attribute makes the library work
  // out the widest value of each column while storing the rows, and the buffers are sized from
  // that.
  Status Init() {
    my_bool on = 1;
    mysql_stmt_attr_set(st_, STMT_ATTR_UPDATE_MAX_LENGTH, &on);
    if (mysql_stmt_store_result(st_)) return pellmor::Fail(stmtErrorText(st_));
    unsigned n = mysql_num_fields(meta_);
    MYSQL_FIELD* fields = mysql_fetch_fields(meta_);
    // All vectors get their full size before the loop, because the binds point into them and a
    // later reallocation would leave those pointers dangling.
    binds_.assign(n, MYSQL_BIND{});
    buffers_.resize(n);
    lengths_.assign(n, 0);
    nulls_.assign(n, 0);
    doubles_.assign(n, 0);
    for (unsigned i = 0; i < n; ++i) {
      columns_.emplace_back(fields[i].name, fields[i].name_length);
      types_.push_back(typeName(fields[i]));
      kinds_.push_back(fields[i].type);
      MYSQL_BIND& b = binds_[i];
      b.length = &lengths_[i];
      b.is_null = &nulls_[i];
      // Floating-point columns are fetched as doubles, which spares a trip through text.
      // Everything else is asked for as a string.
      if (fields[i].type == MYSQL_TYPE_FLOAT || fields[i].type == MYSQL_TYPE_DOUBLE) {
        b.buffer_type = MYSQL_TYPE_DOUBLE;
        b.buffer = &doubles_[i];
      } else {
        // The spare 64 bytes also give a column with no content at all a real buffer: a widest
        // value of 20 bytes gets 84, one of 0 gets 64.
        buffers_[i].resize(fields[i].max_length + 64);
        b.buffer_type = MYSQL_TYPE_STRING;
        b.buffer = buffers_[i].data();
        b.buffer_length = buffers_[i].size();
      }
    }
    if (n > 0 && mysql_stmt_bind_result(st_, binds_.data())) return pellmor::Fail(stmtErrorText(st_));
    return {};
  }

  const std::vector<std::string>& Columns() const override { return columns_; }
  const std::vector<std::string>& Types() const override { return types_; }

  Expected<bool> Next(std::vector<Value>& row) override {
    // The rows are at the client already, so this only copies the next one into the bound buffers.
    // A result that reports truncated data is not treated as an error.
    int rc = mysql_stmt_fetch(st_);
    if (rc == MYSQL_NO_DATA) return false;
    if (rc == 1) return pellmor::Fail(stmtErrorText(st_));
    row.clear();
    for (size_t i = 0; i < columns_.size(); ++i) {
      if (nulls_[i]) {
        row.push_back(Value::Null());
        continue;
      }
      if (binds_[i].buffer_type == MYSQL_TYPE_DOUBLE) {
        row.push_back(Value::Float(doubles_[i]));
        continue;
      }
      // The reported length is that of the full value and may exceed the buffer, so the smaller of
      // the two counts.
      std::string s(buffers_[i].data(), std::min<size_t>(lengths_[i], buffers_[i].size()));
      if (isTimeType(kinds_[i])) {
        row.push_back(timeValue(std::move(s)));
      } else if (isIntType(kinds_[i]) && !s.empty() && s.size() < 19) {
        // Up to 18 characters always fit in 64 bits. Longer ones, such as a large unsigned BIGINT
        // of 20 digits, stay text instead of being clamped by strtoll.
        row.push_back(Value::Int(std::strtoll(s.c_str(), nullptr, 10)));
      } else {
        row.push_back(Value::Bytes(std::move(s)));
      }
    }
    return true;
  }

 private:
  MYSQL_STMT* st_;
  MYSQL_RES* meta_;
  std::vector<MYSQL_BIND> binds_;
  std::vector<std::vector<char>> buffers_;
  std::vector<unsigned long> lengths_;
  std::vector<my_bool> nulls_;
  std::vector<double> doubles_;
  std::vector<std::string> columns_, types_;
  std::vector<enum_field_types> kinds_;
};

class MySQLHandle : public Handle {
 public:
  // The callback holds its own copies of the profile and the connection id, so it does not touch
  // the handle's members when it runs.
  MySQLHandle(MYSQL* m, const ConnParams& p, Deadline deadline)
      : m_(m), p_(p), dog_(deadline, [p, id = mysql_thread_id(m)] { killQuery(p, id); }) {}
  ~MySQLHandle() override {
    // Stopped before closing, since the id it would kill stands for this connection only while
    // that is open.
    dog_.Stop();
    mysql_close(m_);
  }

  Status Ping() override {
    if (dog_.Expired()) return pellmor::Fail(kDeadlineExceeded);
    if (mysql_ping(m_)) return fail();
    return {};
  }

  Expected<std::unique_ptr<Rows>> Query(const std::string& sql, const std::vector<Param>& params) override {
    if (dog_.Expired()) return pellmor::Fail(kDeadlineExceeded);
    if (!params.empty()) {
      auto st = prepared(sql, params);
      if (!st) return tl::unexpected(st.error());
      MYSQL_RES* meta = mysql_stmt_result_metadata(*st);
      // No metadata means the statement has no columns, so it changed rows; the count has to be
      // read before the statement is closed.
      if (!meta) {
        const auto n = static_cast<int64_t>(mysql_stmt_affected_rows(*st));
        mysql_stmt_close(*st);
        return std::unique_ptr<Rows>(new NoRows(n < 0 ? 0 : n));
      }
      // From here on the rows own the statement and its metadata; neither is closed on the paths
      // below.
      auto rows = std::make_unique<StmtRows>(*st, meta);
      if (auto s = rows->Init(); !s) return failOr(s.error().message);
      return std::unique_ptr<Rows>(std::move(rows));
    }
    if (mysql_real_query(m_, sql.data(), sql.size())) return fail();
    // A killed SLEEP() answers normally; the deadline still decides.
    if (dog_.Expired()) {
      // A result that is waiting has to be taken and freed, or the connection would refuse the
      // next command as out of order.
      if (MYSQL_RES* res = mysql_use_result(m_)) mysql_free_result(res);
      return pellmor::Fail(kDeadlineExceeded);
    }
    if (mysql_field_count(m_) == 0)
      return std::unique_ptr<Rows>(new NoRows(static_cast<int64_t>(mysql_affected_rows(m_))));
    // The rows are streamed, so the connection stays busy until the returned object is destroyed;
    // no other statement can run on the handle before that.
    MYSQL_RES* res = mysql_use_result(m_);
    // The statement announced columns, so a missing result is a failure and not an empty answer.
    if (!res) return fail();
    return std::unique_ptr<Rows>(new TextRows(m_, res, dog_, [this] { killQuery(p_, mysql_thread_id(m_)); }));
  }

  Expected<int64_t> Exec(const std::string& sql, const std::vector<Param>& params) override {
    if (dog_.Expired()) return pellmor::Fail(kDeadlineExceeded);
    if (!params.empty()) {
      auto st = prepared(sql, params);
      if (!st) return tl::unexpected(st.error());
      // The library gives its "no count" value as the largest unsigned number, which turns into -1
      // here and is answered as 0.
      auto n = static_cast<int64_t>(mysql_stmt_affected_rows(*st));
      mysql_stmt_close(*st);
      return n < 0 ? 0 : n;
    }
    if (mysql_real_query(m_, sql.data(), sql.size())) return fail();
    // A statement that returned rows anyway: read and drop them.
    if (mysql_field_count(m_) > 0) {
      // Stored and not streamed: all rows are taken in at once, which leaves the connection free
      // for the next statement.
      MYSQL_RES* res = mysql_store_result(m_);
      if (!res) return fail();
      mysql_free_result(res);
      return 0;
    }
    return static_cast<int64_t>(mysql_affected_rows(m_));
  }

 private:
  // From a connection of its own: the statement in progress on the given connection stops.
  static void killQuery(const ConnParams& p, unsigned long id) {
    // A best effort: if this second connection fails, nothing is reported and the statement runs
    // on. KILL QUERY ends the statement but leaves its connection open.
    auto killer = connect(p);
    if (!killer) return;
    std::string sql = fmt::format("KILL QUERY {}", id);
    (void)mysql_real_query(*killer, sql.data(), sql.size());
    mysql_close(*killer);
  }

  // A statement stopped by the watchdog fails with the server's words about an interruption; past
  // the deadline those are replaced by the deadline error.
  tl::unexpected<pellmor::Error> failOr(const std::string& message) {
    if (dog_.Expired()) return pellmor::Fail(kDeadlineExceeded);
    return pellmor::Fail(message);
  }
  tl::unexpected<pellmor::Error> fail() { return failOr(errorText(m_)); }

  // Returns a statement that has already been executed and that the caller must close. On failure
  // it has been closed here.
  Expected<MYSQL_STMT*> prepared(const std::string& sql, const std::vector<Param>& params) {
    MYSQL_STMT* st = mysql_stmt_init(m_);
    if (!st) return fail();
    auto stmtFail = [&] {
      // The text has to be copied before the close that frees it.
      std::string err = stmtErrorText(st);
      mysql_stmt_close(st);
      return failOr(err);
    };
    if (mysql_stmt_prepare(st, sql.data(), sql.size())) return stmtFail();
    std::vector<MYSQL_BIND> binds(params.size(), MYSQL_BIND{});
    // Sized in full beforehand, as the binds keep pointers to its elements. Both vectors have to
    // last until the statement has been executed, and they do.
    std::vector<unsigned long> lengths(params.size());
    for (size_t i = 0; i < params.size(); ++i) {
      // A parameter without a value is sent as SQL NULL, an empty string as a string of length 0.
      if (!params[i]) {
        binds[i].buffer_type = MYSQL_TYPE_NULL;
        continue;
      }
      lengths[i] = params[i]->size();
      // Every value travels as text and the server converts it to the type it needs.
      binds[i].buffer_type = MYSQL_TYPE_STRING;
      // The C interface takes a non-const pointer, but input parameters are only read.
      binds[i].buffer = const_cast<char*>(params[i]->data());
      binds[i].buffer_length = lengths[i];
      binds[i].length = &lengths[i];
    }
    if (mysql_stmt_bind_param(st, binds.data())) return stmtFail();
    if (mysql_stmt_execute(st)) return stmtFail();
    return st;
  }

  MYSQL* m_;
  ConnParams p_;
  Watchdog dog_;
};

}  // namespace

Expected<std::unique_ptr<Handle>> openNativeMySQL(const ConnParams& p, Deadline deadline) {
  // Stays 0 when the failure came before any attempt to connect.
  unsigned code = 0;
  auto m = connect(p, &code);
  if (!m) {
    // No server answered at all: there is no greeting to read.
    if (code == CR_CONNECTION_ERROR || code == CR_CONN_HOST_ERROR || code == CR_UNKNOWN_HOST)
      return tl::unexpected(m.error());
    // The greeting is fetched over a separate connection and only after a failure, so a normal
    // open does not pay for it. Its finding is added to the client's error, not put in its place.
    if (auto old = olderThan41(p)) return pellmor::Fail(fmt::format("{}; {}", m.error().message, *old));
    return tl::unexpected(m.error());
  }
  // The handle takes over the connection and closes it when destroyed.
  return std::unique_ptr<Handle>(new MySQLHandle(*m, p, deadline));
}

}  // namespace dbquery

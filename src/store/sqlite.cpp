#include "store/sqlite.h"

#include <sqlite3.h>

#include "platform/files.h"

namespace store::sqlite {

using pellmor::Fail;

namespace {
// SQLite's own text, except for the busy and locked results: those reach the page, which
// shows one plain message for them.
std::string MessageFor(sqlite3* db, int rc) {
  int primary = rc & 0xff;
  if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) return kBusyMessage;
  return db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
}
}  // namespace

Connection::~Connection() {
  if (db_) sqlite3_close_v2(db_);
}

Connection& Connection::operator=(Connection&& o) noexcept {
  if (this != &o) {
    if (db_) sqlite3_close_v2(db_);
    db_ = std::exchange(o.db_, nullptr);
  }
  return *this;
}

Expected<Connection> Connection::Open(const std::string& path) {
  // The store holds sealed secrets and the data key: create it private to the user.
  if (auto st = platform::CreatePrivateFileIfMissing(path); !st) return tl::unexpected(st.error());
  sqlite3* db = nullptr;
  int rc =
      sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    std::string msg = MessageFor(db, rc);
    if (db) sqlite3_close_v2(db);
    return Fail(msg);
  }
  sqlite3_extended_result_codes(db, 1);
  return Connection(db);
}

bool Connection::InTransaction() const { return db_ && !sqlite3_get_autocommit(db_); }

Status Connection::Close() {
  if (!db_) return {};
  int rc = sqlite3_close(db_);
  if (rc != SQLITE_OK) {
    std::string msg = sqlite3_errmsg(db_);
    sqlite3_close_v2(db_);  // finalises lazily once stray statements go
    db_ = nullptr;
    return Fail(msg);
  }
  db_ = nullptr;
  return {};
}

Status Connection::Exec(std::string_view sql) {
  if (!db_) return Fail("db not open");
  std::string s(sql);
  char* err = nullptr;
  if (int rc = sqlite3_exec(db_, s.c_str(), nullptr, nullptr, &err); rc != SQLITE_OK) {
    int primary = rc & 0xff;
    std::string msg = (err && primary != SQLITE_BUSY && primary != SQLITE_LOCKED) ? err : MessageFor(db_, rc);
    sqlite3_free(err);
    return Fail(msg);
  }
  return {};
}

Expected<Statement> Connection::Prepare(std::string_view sql) {
  if (!db_) return Fail("db not open");
  sqlite3_stmt* st = nullptr;
  if (int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &st, nullptr); rc != SQLITE_OK)
    return Fail(MessageFor(db_, rc));
  return Statement(st, db_);
}

int64_t Connection::LastInsertId() const { return db_ ? sqlite3_last_insert_rowid(db_) : 0; }
int Connection::Changes() const { return db_ ? sqlite3_changes(db_) : 0; }
std::string Connection::ErrorText() const { return db_ ? sqlite3_errmsg(db_) : "db not open"; }

Statement::~Statement() {
  if (st_) sqlite3_finalize(st_);
}

Statement& Statement::operator=(Statement&& o) noexcept {
  if (this != &o) {
    if (st_) sqlite3_finalize(st_);
    st_ = std::exchange(o.st_, nullptr);
    db_ = o.db_;
  }
  return *this;
}

Statement& Statement::Bind(int index, int64_t v) {
  sqlite3_bind_int64(st_, index, v);
  return *this;
}
Statement& Statement::Bind(int index, double v) {
  sqlite3_bind_double(st_, index, v);
  return *this;
}
Statement& Statement::Bind(int index, std::string_view v) {
  sqlite3_bind_text64(st_, index, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  return *this;
}
Statement& Statement::BindNull(int index) {
  sqlite3_bind_null(st_, index);
  return *this;
}

Expected<bool> Statement::Step() {
  int rc = sqlite3_step(st_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return Fail(MessageFor(db_, rc));
}

Status Statement::Run() {
  for (;;) {
    auto r = Step();
    if (!r) return tl::unexpected(r.error());
    if (!*r) return {};
  }
}

void Statement::Reset() {
  sqlite3_reset(st_);
  sqlite3_clear_bindings(st_);
}

int Statement::ColumnCount() const { return sqlite3_column_count(st_); }
std::string Statement::ColumnName(int col) const {
  const char* n = sqlite3_column_name(st_, col);
  return n ? n : "";
}
bool Statement::IsNull(int col) const { return sqlite3_column_type(st_, col) == SQLITE_NULL; }
int64_t Statement::Int(int col) const { return sqlite3_column_int64(st_, col); }
double Statement::Double(int col) const { return sqlite3_column_double(st_, col); }
std::string Statement::Text(int col) const {
  const unsigned char* p = sqlite3_column_text(st_, col);
  if (!p) return {};
  return std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(sqlite3_column_bytes(st_, col)));
}

Expected<Transaction> Transaction::Begin(Connection& c, bool immediate) {
  const bool nested = c.InTransaction();
  const char* sql = nested ? "SAVEPOINT nested_tx" : immediate ? "BEGIN IMMEDIATE" : "BEGIN";
  if (auto st = c.Exec(sql); !st) return tl::unexpected(st.error());
  return Transaction(&c, nested);
}

Transaction::~Transaction() { (void)Rollback(); }

Status Transaction::Rollback() {
  if (!c_) return {};
  return std::exchange(c_, nullptr)->Exec(nested_ ? "ROLLBACK TO nested_tx; RELEASE nested_tx" : "ROLLBACK");
}

Status Transaction::Commit() {
  if (!c_) return Fail("transaction already finished");
  auto st = c_->Exec(nested_ ? "RELEASE nested_tx" : "COMMIT");
  if (st) c_ = nullptr;
  return st;
}

Expected<std::optional<std::string>> QueryText(Connection& c, std::string_view sql) {
  auto st = c.Prepare(sql);
  if (!st) return tl::unexpected(st.error());
  auto row = st->Step();
  if (!row) return tl::unexpected(row.error());
  if (!*row) return std::optional<std::string>{};
  return std::optional<std::string>{st->Text(0)};
}

Expected<std::optional<int64_t>> QueryInt(Connection& c, std::string_view sql) {
  auto st = c.Prepare(sql);
  if (!st) return tl::unexpected(st.error());
  auto row = st->Step();
  if (!row) return tl::unexpected(row.error());
  if (!*row) return std::optional<int64_t>{};
  return std::optional<int64_t>{st->Int(0)};
}

}  // namespace store::sqlite

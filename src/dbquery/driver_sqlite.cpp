// SQLite profiles: the file named by the profile, through the SQLite library.
#include <sqlite3.h>

#include <atomic>
#include <filesystem>

#include "dbquery/drivers.h"

namespace dbquery {

namespace {

// A result that is stepped as its rows are asked for. It owns the statement and finalizes it, but
// only borrows the connection and the watchdog, which is a member of the handle, so a result must
// not outlive its handle.
class SQLiteRows : public Rows {
 public:
  SQLiteRows(sqlite3* db, sqlite3_stmt* st, const Watchdog& dog) : db_(db), st_(st), dog_(dog) {
    int n = sqlite3_column_count(st_);
    for (int i = 0; i < n; ++i) {
      const char* name = sqlite3_column_name(st_, i);
      // SQLite has no declared type for an expression such as count(*); the empty entry keeps
      // types_ in step with columns_.
      const char* decl = sqlite3_column_decltype(st_, i);
      columns_.emplace_back(name ? name : "");
      types_.emplace_back(decl ? decl : "");
      for (char& c : types_.back())
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
  }
  ~SQLiteRows() override { sqlite3_finalize(st_); }

  const std::vector<std::string>& Columns() const override { return columns_; }
  const std::vector<std::string>& Types() const override { return types_; }

  Expected<bool> Next(std::vector<Value>& row) override {
    int rc = sqlite3_step(st_);
    if (rc == SQLITE_DONE) return false;
    if (rc != SQLITE_ROW) {
      // The watchdog's interrupt makes the step fail as well, so the deadline is checked first to
      // report it as such.
      if (dog_.Expired()) return pellmor::Fail(kDeadlineExceeded);
      return pellmor::Fail(sqlite3_errmsg(db_));
    }
    row.clear();
    for (int i = 0; i < static_cast<int>(columns_.size()); ++i) {
      // SQLite types each value, not the column, so the kind is asked again for every cell of
      // every row.
      switch (sqlite3_column_type(st_, i)) {
        case SQLITE_INTEGER:
          row.push_back(Value::Int(sqlite3_column_int64(st_, i)));
          break;
        case SQLITE_FLOAT:
          row.push_back(Value::Float(sqlite3_column_double(st_, i)));
          break;
        case SQLITE_TEXT: {
          // The text is fetched before its byte count, because fetching may convert the value and
          // change its size. The explicit length keeps embedded zero bytes.
          auto p = reinterpret_cast<const char*>(sqlite3_column_text(st_, i));
          row.push_back(Value::Text(std::string(p, static_cast<size_t>(sqlite3_column_bytes(st_, i)))));
          break;
        }
        case SQLITE_BLOB: {
          auto p = static_cast<const char*>(sqlite3_column_blob(st_, i));
          int n = sqlite3_column_bytes(st_, i);
          // SQLite returns a null pointer for a blob of length zero, which must not reach the
          // string constructor.
          row.push_back(Value::Bytes(n > 0 ? std::string(p, static_cast<size_t>(n)) : std::string()));
          break;
        }
        default:
          row.push_back(Value::Null());
      }
    }
    return true;
  }

 private:
  sqlite3* db_;
  sqlite3_stmt* st_;
  const Watchdog& dog_;
  std::vector<std::string> columns_, types_;
};

// Owns one connection and the watchdog that interrupts it. The deadline is set once at
// construction, so it spans all statements run through the handle rather than each one.
class SQLiteHandle : public Handle {
 public:
  SQLiteHandle(sqlite3* db, bool readOnly, Deadline deadline)
      : db_(db), readOnly_(readOnly), dog_(deadline, [db] { sqlite3_interrupt(db); }) {}
  ~SQLiteHandle() override {
    // The watchdog stops before the connection is closed, or its callback could interrupt a
    // connection that is gone.
    dog_.Stop();
    sqlite3_close_v2(db_);
  }

  // Reads the file header, so a file that is no database fails here.
  Status Ping() override {
    auto rows = Query("PRAGMA schema_version", {});
    if (!rows) return tl::unexpected(rows.error());
    std::vector<Value> row;
    auto next = (*rows)->Next(row);
    if (!next) return tl::unexpected(next.error());
    return {};
  }

  Expected<std::unique_ptr<Rows>> Query(const std::string& sql, const std::vector<Param>& params) override {
    auto st = prepare(sql, params);
    if (!st) return tl::unexpected(st.error());
    // SQLite compiles empty text or a lone comment to a null statement; a query has nothing to
    // return then, while Exec counts it as 0 rows.
    if (!*st) return pellmor::Fail("no SQL statement");
    // No result columns means a statement such as INSERT. It is run to its end here, as the caller
    // would have no rows to step through, and NoRows carries the count.
    if (sqlite3_column_count(*st) == 0) {
      auto n = finish(*st);
      if (!n) return tl::unexpected(n.error());
      return std::unique_ptr<Rows>(new NoRows(*n));
    }
    return std::unique_ptr<Rows>(new SQLiteRows(db_, *st, dog_));
  }

  Expected<int64_t> Exec(const std::string& sql, const std::vector<Param>& params) override {
    auto st = prepare(sql, params);
    if (!st) return tl::unexpected(st.error());
    if (!*st) return 0;  // only comments
    return finish(*st);
  }

 private:
  // Runs the statement to its end and finalizes it; the rows it changed.
  Expected<int64_t> finish(sqlite3_stmt* st) {
    // A statement that reads rows changes none (sqlite3_changes would repeat an earlier count).
    const bool reads = sqlite3_stmt_readonly(st) != 0;
    int rc;
    // Rows that come back, as from INSERT with RETURNING, are stepped over, since stopping early
    // would leave the statement unfinished.
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    }
    // Finalizing leaves the failed step's error on the connection, where fail() reads it.
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE) return fail();
    return reads ? 0 : static_cast<int64_t>(sqlite3_changes64(db_));
  }

  tl::unexpected<pellmor::Error> fail() {
    if (dog_.Expired()) return pellmor::Fail(kDeadlineExceeded);
    // The mask reduces an extended code to its primary one, so every variant of SQLITE_READONLY
    // gives the same refusal.
    if (readOnly_ && (sqlite3_extended_errcode(db_) & 0xff) == SQLITE_READONLY) return pellmor::Fail(kReadOnlyRefused);
    return pellmor::Fail(sqlite3_errmsg(db_));
  }

  Expected<sqlite3_stmt*> prepare(const std::string& sql, const std::vector<Param>& params) {
    // An interrupt only stops statements that are running at that moment; one that fired between
    // two statements would not hold back the next, so the deadline is checked here.
    if (dog_.Expired()) return pellmor::Fail(kDeadlineExceeded);
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &st, nullptr) != SQLITE_OK) {
      sqlite3_finalize(st);
      return fail();
    }
    for (size_t i = 0; i < params.size(); ++i) {
      // SQLite numbers parameters from 1.
      int idx = static_cast<int>(i) + 1;
      // SQLITE_TRANSIENT makes SQLite copy the text: Query returns before its rows are stepped,
      // when params may already be gone. An unset parameter is bound as NULL.
      int rc = params[i] ? sqlite3_bind_text(st, idx, params[i]->data(), static_cast<int>(params[i]->size()),
                                             SQLITE_TRANSIENT)
                         : sqlite3_bind_null(st, idx);
      if (rc != SQLITE_OK) {
        sqlite3_finalize(st);
        return fail();
      }
    }
    return st;
  }

  sqlite3* db_;
  bool readOnly_;
  Watchdog dog_;
};

}  // namespace

Expected<std::unique_ptr<Handle>> openSQLiteFile(const std::string& path, bool readOnly, bool create,
                                                 Deadline deadline) {
  // A mistyped path must not turn into a new empty database that answers as connected.
  std::error_code ec;
  if (!create && std::filesystem::status(path, ec).type() == std::filesystem::file_type::not_found)
    return pellmor::Fail(kNoSQLiteFile);
  sqlite3* db = nullptr;
  // readOnly wins over create, so a read-only open never makes a file.
  const int mode = readOnly ? SQLITE_OPEN_READONLY
                   : create ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE
                            : SQLITE_OPEN_READWRITE;
  int rc = sqlite3_open_v2(path.c_str(), &db, mode | SQLITE_OPEN_FULLMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    // Without a connection object the text comes from the code alone. It is copied before the
    // close, which frees the connection's own message.
    std::string msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close_v2(db);
    return pellmor::Fail(msg);
  }
  // A lock held by another connection is waited for up to 5 seconds before the statement fails as
  // busy.
  sqlite3_busy_timeout(db, 5000);
  return std::unique_ptr<Handle>(new SQLiteHandle(db, readOnly, deadline));
}

}  // namespace dbquery

#pragma once
// A thin RAII layer over the SQLite C API: one connection, prepared statements with positional
// binding, a row reader, and a transaction guard that rolls back unless committed.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/expected.h"

struct sqlite3;
struct sqlite3_stmt;

namespace store::sqlite {

using pellmor::Expected;
using pellmor::Status;

// What every statement answers when another connection holds the file past the busy time-out
// (a sync client, a backup tool, the other process of this program in a long write).
inline constexpr char kBusyMessage[] = "数据库正忙，请稍后重试";
[[nodiscard]] inline bool IsBusy(const pellmor::Error& e) { return e.message == kBusyMessage; }

class Statement;

class Connection {
 public:
  Connection() = default;
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  Connection(Connection&& o) noexcept : db_(std::exchange(o.db_, nullptr)) {}
  Connection& operator=(Connection&& o) noexcept;

  // Opens (creating if missing) the file; the file is created readable by the user alone.
  [[nodiscard]] static Expected<Connection> Open(const std::string& path);

  [[nodiscard]] bool IsOpen() const { return db_ != nullptr; }
  // Inside BEGIN ... COMMIT (not in autocommit mode).
  [[nodiscard]] bool InTransaction() const;
  // Closes now; the error text of sqlite3_close if it fails.
  [[nodiscard]] Status Close();

  // Runs one or more statements without parameters.
  [[nodiscard]] Status Exec(std::string_view sql);
  [[nodiscard]] Expected<Statement> Prepare(std::string_view sql);

  [[nodiscard]] int64_t LastInsertId() const;
  [[nodiscard]] int Changes() const;
  [[nodiscard]] std::string ErrorText() const;
  sqlite3* Raw() const { return db_; }

 private:
  explicit Connection(sqlite3* db) : db_(db) {}
  sqlite3* db_ = nullptr;
};

// Statement with positional parameters (1-based, as in SQLite). Step() answers true while a row
// is available; the getters read the current row (0-based columns).
class Statement {
 public:
  Statement() = default;
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  Statement(Statement&& o) noexcept : st_(std::exchange(o.st_, nullptr)), db_(o.db_) {}
  Statement& operator=(Statement&& o) noexcept;

  Statement& Bind(int index, int64_t v);
  Statement& Bind(int index, int v) { return Bind(index, static_cast<int64_t>(v)); }
  Statement& Bind(int index, bool v) { return Bind(index, static_cast<int64_t>(v ? 1 : 0)); }
  Statement& Bind(int index, double v);
  Statement& Bind(int index, std::string_view v);
  Statement& Bind(int index, const std::string& v) { return Bind(index, std::string_view(v)); }
  Statement& Bind(int index, const char* v) { return Bind(index, std::string_view(v)); }
  Statement& BindNull(int index);

  // Binds every argument in order from parameter 1.
  template <class... Args>
  Statement& BindAll(const Args&... args) {
    int i = 0;
    (Bind(++i, args), ...);
    return *this;
  }

  [[nodiscard]] Expected<bool> Step();
  // Steps to completion, for statements without rows.
  [[nodiscard]] Status Run();
  void Reset();

  [[nodiscard]] int ColumnCount() const;
  [[nodiscard]] std::string ColumnName(int col) const;
  [[nodiscard]] bool IsNull(int col) const;
  [[nodiscard]] int64_t Int(int col) const;
  [[nodiscard]] double Double(int col) const;
  [[nodiscard]] std::string Text(int col) const;

 private:
  friend class Connection;
  Statement(sqlite3_stmt* st, sqlite3* db) : st_(st), db_(db) {}
  sqlite3_stmt* st_ = nullptr;
  sqlite3* db_ = nullptr;
};

// BEGIN on construction; ROLLBACK in the destructor unless Commit() succeeded. Begun while the
// connection is already in a transaction, it is a savepoint of that one: Commit releases it into
// the outer transaction and the destructor rolls back only its own part.
class Transaction {
 public:
  [[nodiscard]] static Expected<Transaction> Begin(Connection& c, bool immediate = false);
  Transaction(Transaction&& o) noexcept : c_(std::exchange(o.c_, nullptr)), nested_(o.nested_) {}
  Transaction& operator=(Transaction&&) = delete;
  Transaction(const Transaction&) = delete;
  ~Transaction();
  [[nodiscard]] Status Commit();
  // Rolls back now, for callers that must know whether the rollback itself worked.
  [[nodiscard]] Status Rollback();

 private:
  Transaction(Connection* c, bool nested) : c_(c), nested_(nested) {}
  Connection* c_ = nullptr;
  bool nested_ = false;
};

// Steps through every row, turning each into a record with scan(statement). `expected` rows are
// made room for up front (long lists: the records are not moved again as the list grows).
template <class Scan>
[[nodiscard]] auto CollectRows(Statement& st, Scan&& scan, size_t expected = 0)
    -> Expected<std::vector<std::decay_t<std::invoke_result_t<Scan&, const Statement&>>>> {
  std::vector<std::decay_t<std::invoke_result_t<Scan&, const Statement&>>> out;
  out.reserve(expected);
  for (;;) {
    auto row = st.Step();
    if (!row) return tl::unexpected(row.error());
    if (!*row) return out;
    out.push_back(scan(static_cast<const Statement&>(st)));
  }
}

// Convenience: the first column of the first row as text / integer, or nothing when no row.
[[nodiscard]] Expected<std::optional<std::string>> QueryText(Connection& c, std::string_view sql);
[[nodiscard]] Expected<std::optional<int64_t>> QueryInt(Connection& c, std::string_view sql);

}  // namespace store::sqlite

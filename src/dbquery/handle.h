#pragma once
// One SQL handle interface with a driver per engine behind it. A handle is one connection that
// lives for one entry point; it is opened with that entry point's deadline and cancels the
// statement in progress when the deadline passes.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/expected.h"
#include "dbquery/cells.h"

namespace dbquery {

using pellmor::Expected;
using pellmor::Status;
using Clock = std::chrono::steady_clock;
using Deadline = Clock::time_point;

// A positional parameter: a text, or SQL NULL when empty.
using Param = std::optional<std::string>;

// The error of every operation whose deadline passed (the running statement was cancelled).
inline constexpr const char* kDeadlineExceeded = "操作超时，已取消";

class Rows {
 public:
  virtual ~Rows() = default;
  [[nodiscard]] virtual const std::vector<std::string>& Columns() const = 0;
  // The database type name of each column ("" when unknown).
  [[nodiscard]] virtual const std::vector<std::string>& Types() const = 0;
  // Fills the next row; false at the end of the rows.
  [[nodiscard]] virtual Expected<bool> Next(std::vector<Value>& row) = 0;
  // The rows a statement without result columns changed.
  [[nodiscard]] virtual int64_t Affected() const { return 0; }
};

// A statement that returned no result set, as rows without columns.
class NoRows final : public Rows {
 public:
  explicit NoRows(int64_t affected = 0) : affected_(affected) {}
  const std::vector<std::string>& Columns() const override { return empty_; }
  const std::vector<std::string>& Types() const override { return empty_; }
  Expected<bool> Next(std::vector<Value>&) override { return false; }
  int64_t Affected() const override { return affected_; }

 private:
  std::vector<std::string> empty_;
  int64_t affected_;
};

class Handle {
 public:
  virtual ~Handle() = default;
  [[nodiscard]] virtual Status Ping() = 0;
  // Placeholders are "?" (MySQL, SQLite, SQL Server) or "$1".. (PostgreSQL), bound in order.
  [[nodiscard]] virtual Expected<std::unique_ptr<Rows>> Query(const std::string& sql,
                                                              const std::vector<Param>& params = {}) = 0;
  // Rows affected.
  [[nodiscard]] virtual Expected<int64_t> Exec(const std::string& sql, const std::vector<Param>& params = {}) = 0;
};

class Watchdog;

// Lets another thread stop what a run does on its own thread: while a scope is current on a
// thread, every watchdog made there fires at once when the scope is cancelled, as if its deadline
// had passed.
class CancelScope {
 public:
  CancelScope();
  ~CancelScope();
  CancelScope(const CancelScope&) = delete;
  CancelScope& operator=(const CancelScope&) = delete;

  void Cancel();
  [[nodiscard]] bool Cancelled() const;

 private:
  friend class Watchdog;
  void attach(Watchdog* dog);
  void detach(Watchdog* dog);

  mutable std::mutex mu_;
  bool cancelled_ = false;
  std::vector<Watchdog*> dogs_;
  CancelScope* outer_;
};

// Runs a cancel action once when the deadline passes (or the current cancel scope is cancelled),
// on its own thread, unless stopped first.
class Watchdog {
 public:
  Watchdog(Deadline deadline, std::function<void()> onExpire);
  ~Watchdog() { Stop(); }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

  // Waits until the cancel action is finished if it started; afterwards it never runs.
  void Stop();
  // The deadline has passed or the run was cancelled (whether or not the action ran yet).
  [[nodiscard]] bool Expired() const { return early_ || Clock::now() >= deadline_; }

 private:
  friend class CancelScope;
  void fireNow();

  Deadline deadline_;
  CancelScope* scope_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool stop_ = false;
  std::atomic<bool> early_ = false;
  std::thread thread_;
};

}  // namespace dbquery

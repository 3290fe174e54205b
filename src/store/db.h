#pragma once
// The store handle: one SQLite file beside the executable, one connection per process, every
// statement of the process serialised through it.
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "common/expected.h"
#include "store/sqlite.h"

namespace store {

using pellmor::Expected;
using pellmor::Status;

class DB;

// Exclusive use of the store's connection for one operation (statements and transactions of
// other threads wait). Re-entrant, so an operation may call another one.
class ConnGuard {
 public:
  sqlite::Connection* operator->() { return conn_; }
  sqlite::Connection& operator*() { return *conn_; }
  explicit operator bool() const { return conn_ != nullptr && conn_->IsOpen(); }

 private:
  friend class DB;
  ConnGuard(std::unique_lock<std::recursive_timed_mutex> lock, sqlite::Connection* conn)
      : lock_(std::move(lock)), conn_(conn) {}
  std::unique_lock<std::recursive_timed_mutex> lock_;
  sqlite::Connection* conn_;
};

class DB {
 public:
  ~DB();
  DB(const DB&) = delete;
  DB& operator=(const DB&) = delete;

  // Opens the store in StoreFolder() (creating the user's data folder when that is the one),
  // taking over a legacy file name.
  [[nodiscard]] static Expected<std::unique_ptr<DB>> OpenChosen();
  [[nodiscard]] static Expected<std::unique_ptr<DB>> Open(const std::string& path);

  // Runs "SELECT 1" within the limit (1.5 s when the limit is zero or negative). A connection
  // that another thread of this process still holds after the limit is at work and counts as alive.
  [[nodiscard]] Status Ping(std::chrono::milliseconds limit);
  [[nodiscard]] int64_t TotalChanges();
  [[nodiscard]] const std::string& Path() const { return path_; }
  [[nodiscard]] Status Close();

  [[nodiscard]] ConnGuard Acquire();

  // Schema steps, public for the tests that drive an upgrade by hand.
  [[nodiscard]] Status migrate();
  [[nodiscard]] Status ensureSchemaUpToDate();
  [[nodiscard]] Status ensureIndexes();
  [[nodiscard]] Status ensureColumn(const char* table, const char* column, const char* declaration);
  [[nodiscard]] Status reopen();

  // Filled by the record and secret modules.
  [[nodiscard]] Status ensureDataKey();
  [[nodiscard]] Status migrateEncryptSecrets();
  [[nodiscard]] Status ensureFeatureGroupsSchema();
  [[nodiscard]] Status normalizeConnectionSorts();
  [[nodiscard]] Status seedBuiltInCommands();

 private:
  explicit DB(std::string path) : path_(std::move(path)) {}
  [[nodiscard]] Status openConnection();
  [[nodiscard]] Status ensureDeleteJournal();
  void removeSideFiles();

  std::string path_;
  std::recursive_timed_mutex mu_;
  sqlite::Connection conn_;
};

// Resolves the store file inside a folder: Pellmor.db, else the first legacy file moved to that name.
[[nodiscard]] Expected<std::string> ResolveStoreFile(const std::string& folder);
// The folder the store lives in: beside the executable when the user can write there (a portable
// copy, a build folder) and it is not under /usr; a development checkout the program is started
// from; otherwise "<dataHome>/Pellmor" (an installed or read-only copy). An existing store beside
// a writable executable folder and build/bin always win.
[[nodiscard]] std::string ChooseStoreFolder(const std::string& exeDir, const std::string& workDir,
                                            const std::string& dataHome);
// ChooseStoreFolder for this process (its executable, working folder and $XDG_DATA_HOME).
[[nodiscard]] std::string StoreFolder();

}  // namespace store

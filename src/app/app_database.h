#pragma once
// Page methods of the database module: profiles, and the database client on a profile (connect
// test, scripts, object tree, previews, row editing, CSV import and export). Each checks the lock
// first; a method on a profile then loads it, and a failure of the database itself comes back in
// the Result, never as the method's error.
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/app.h"
#include "dbquery/handle.h"
#include "dbquery/types.h"
#include "remote/probe.h"
#include "remote/tunnel.h"
#include "shell/registry.h"
#include "store/databases.h"

namespace app {

class DatabaseMethods {
 public:
  explicit DatabaseMethods(App& app);
  // Closes the SSH forwards (at exit).
  void Shutdown();

  Expected<std::vector<store::Database>> ListDatabases();
  Expected<int64_t> SaveDatabase(store::Database d);
  Status DeleteDatabase(int64_t id);
  // The profile's connection text with its plain password (for the clipboard).
  Expected<std::string> GetDatabaseConnString(int64_t id);

  Expected<dbquery::Result> ConnectDatabase(int64_t id);
  // A SQLite profile's file is looked at; any other profile's host and port are probed over TCP.
  Expected<remote::Result> CheckDatabaseOnline(int64_t id);
  // With a run id, CancelDatabaseQuery(runId) can stop the statements while they run; the
  // answer is then "已取消".
  Expected<dbquery::Result> QueryDatabase(int64_t id, std::string sql, std::optional<std::string> runId);
  // Cancels the statement running under the id on its server; an id that is not running is no
  // error (the query may just have finished).
  Status CancelDatabaseQuery(std::string runId);
  Expected<dbquery::ObjectsResult> ListDatabaseObjects(int64_t id);
  Expected<dbquery::Result> DescribeDatabaseObject(int64_t id, std::string kind, std::string name);
  Expected<dbquery::Result> BrowseDatabaseObject(int64_t id, std::string kind, std::string name, int64_t limit);
  Expected<std::vector<std::string>> GetDatabasePrimaryKeys(int64_t id, std::string table);
  Expected<dbquery::Result> UpdateDatabaseCell(int64_t id, std::string table, std::vector<std::string> keyColumns,
                                               std::vector<std::string> keyValues, std::string column,
                                               std::string value);
  Expected<dbquery::Result> InsertDatabaseRow(int64_t id, std::string table, std::vector<std::string> columns,
                                              std::vector<std::string> values);
  Expected<dbquery::Result> DeleteDatabaseRow(int64_t id, std::string table, std::vector<std::string> keyColumns,
                                              std::vector<std::string> keyValues);
  // Asks for the file with the open-file dialog; a cancelled dialog answers "已取消".
  Expected<dbquery::Result> ImportDatabaseCSV(int64_t id, std::string table);
  // Writes the grid as shown to the file chosen in the save dialog; the path written, "" when the
  // dialog was cancelled.
  Expected<std::string> ExportDatabaseResult(std::string title, std::vector<std::string> columns,
                                             std::vector<std::vector<std::string>> rows);
  // Every row of the table (when given) or of the one query, streamed from the database into the
  // file chosen in the save dialog; NULL as an empty field or as the text NULL. The message names
  // the rows and the file; a cancelled dialog answers "已取消", and a failure leaves no file.
  Expected<dbquery::Result> ExportDatabaseCSV(int64_t id, std::string title, std::string table, std::string sql,
                                              bool nullAsText);

 private:
  // A profile's connection parameters, and the SSH forward (if it names a tunnel host) they point
  // at, held while the call runs.
  struct DbTarget {
    dbquery::ConnParams params;
    remote::TunnelLease tunnel;
  };
  // Lock check, then the profile as connection parameters, through its forward when it has one.
  Expected<DbTarget> dbInput(int64_t id);

  App& app_;
  remote::Tunnels tunnels_;
  std::mutex runsMu_;
  std::map<std::string, dbquery::CancelScope*> runs_;
};

void BindDatabase(shell::Registry& registry, DatabaseMethods& m);

}  // namespace app

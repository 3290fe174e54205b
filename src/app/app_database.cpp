#include "app/app_database.h"

#include <utility>

#include "app/askpass.h"
#include "app/import_file.h"
#include "app/save_dialog.h"
#include "common/text.h"
#include "dbquery/connstring.h"
#include "dbquery/csv.h"
#include "dbquery/csv_export.h"
#include "dbquery/mutate.h"
#include "dbquery/objects.h"
#include "dbquery/open.h"
#include "dbquery/run.h"
#include "platform/atomic_file.h"
#include "platform/files.h"
#include "store/connections.h"
#include "store/record_checks.h"
#include "store/vault_files.h"

namespace app {

using pellmor::Fail;

Expected<std::vector<store::Database>> DatabaseMethods::ListDatabases() {
  return app_.withStore([&](store::DB& db) { return store::ListDatabases(db); });
}

Expected<int64_t> DatabaseMethods::SaveDatabase(store::Database d) {
  if (auto s = store::CheckRecordName(d.Name); !s) return tl::unexpected(s.error());
  if (auto s = store::CheckPort(d.Port); !s) return tl::unexpected(s.error());
  return app_.withStore([&](store::DB& db) {
    d.Engine = store::NormalizeEngine(d.Engine);
    return store::SaveDatabase(db, std::move(d));
  });
}

Status DatabaseMethods::DeleteDatabase(int64_t id) {
  return app_.withStore([&](store::DB& db) { return store::DeleteDatabase(db, id); });
}

Expected<std::string> DatabaseMethods::GetDatabaseConnString(int64_t id) {
  return app_.withStore([&](store::DB& db) -> Expected<std::string> {
    auto d = store::GetDatabase(db, id);
    if (!d) return tl::unexpected(d.error());
    return dbquery::ConnectionString(d->Engine, d->Host, d->Port, d->Username, d->Password, d->DBName);
  });
}

namespace {

// Long enough for ssh to reach a slow jump host and ask for the password.
constexpr std::chrono::minutes kTunnelAskpassLifetime{1};

struct Profile {
  store::Database d;
  std::optional<store::Connection> via;
};

}  // namespace

DatabaseMethods::DatabaseMethods(App& app)
    : app_(app),
      tunnels_(remote::Tunnels::Options{[](const remote::TunnelRoute& r) {
                                          return SavedPasswordEnvironment(r.password, r.via.user, r.via.host,
                                                                          kTunnelAskpassLifetime);
                                        },
                                        std::chrono::seconds(60)}) {}

void DatabaseMethods::Shutdown() { tunnels_.CloseAll(); }

Expected<DatabaseMethods::DbTarget> DatabaseMethods::dbInput(int64_t id) {
  auto profile = app_.withStore([&](store::DB& db) -> Expected<Profile> {
    auto d = store::GetDatabase(db, id);
    if (!d) return tl::unexpected(d.error());
    Profile p{std::move(*d), std::nullopt};
    if (p.d.TunnelHostID == 0) return p;
    auto via = store::GetConnection(db, p.d.TunnelHostID);
    // Never straight to the database: its address means something only from the SSH host.
    if (!via && via.error().message == store::kNoSuchConnection)
      return Fail("该连接经由的 SSH 主机已被删除，请在连接设置中重新选择「经由 SSH 主机」");
    if (!via) return tl::unexpected(via.error());
    p.via = std::move(*via);
    return p;
  });
  if (!profile) return tl::unexpected(profile.error());
  const store::Database& d = profile->d;
  DbTarget t{dbquery::ConnParams{d.Engine, d.Host, d.Port, d.Username, d.Password, d.DBName, d.ServerVersion,
                                 d.ReadOnly, d.CreateIfMissing},
             {}};
  if (!profile->via) return t;
  const store::Connection& c = *profile->via;
  const std::string type = store::NormalizeType(c.Type);
  if (type != "ssh" && type != "sftp") return Fail("经由的主机「" + c.Name + "」不是 SSH 主机");
  auto lease = tunnels_.Acquire({c.Name, {"ssh", c.Host, c.Port, c.Username}, c.SshAlias, c.Password, d.Host, d.Port});
  if (!lease) return tl::unexpected(lease.error());
  t.params.Host = "127.0.0.1";
  t.params.Port = lease->Port();
  t.tunnel = std::move(*lease);
  return t;
}

Expected<dbquery::Result> DatabaseMethods::ConnectDatabase(int64_t id) {
  return dbInput(id).map([](DbTarget t) { return dbquery::Ping(std::move(t.params)); });
}

Expected<remote::Result> DatabaseMethods::CheckDatabaseOnline(int64_t id) {
  auto d = app_.withStore([&](store::DB& db) { return store::GetDatabase(db, id); });
  if (!d) return tl::unexpected(d.error());
  remote::Result r;
  if (d->Engine == "sqlite") {
    auto f = dbquery::checkSQLiteFile(d->DBName);
    r.Online = f.online;
    r.Message = std::move(f.message);
  } else if (d->TunnelHostID != 0) {
    // Through the forward: opening it already asks the SSH host to reach the database.
    auto t = dbInput(id);
    if (!t) return tl::unexpected(t.error());
    r = remote::CheckTCP(t->params.Host, t->params.Port, std::chrono::milliseconds(1500));
  } else {
    r = remote::CheckTCP(d->Host, d->Port, std::chrono::milliseconds(1500));
  }
  r.ID = id;
  return r;
}

Expected<dbquery::Result> DatabaseMethods::QueryDatabase(int64_t id, std::string sql,
                                                         std::optional<std::string> runId) {
  auto p = dbInput(id);
  if (!p) return tl::unexpected(p.error());
  if (!runId || runId->empty()) return dbquery::Run(sql, std::move(p->params));
  dbquery::CancelScope scope;
  {
    std::lock_guard lock(runsMu_);
    if (!runs_.emplace(*runId, &scope).second) return Fail("查询编号重复");
  }
  dbquery::Result r = dbquery::Run(sql, std::move(p->params));
  {
    std::lock_guard lock(runsMu_);
    runs_.erase(*runId);
  }
  if (scope.Cancelled() && !r.OK) r.Message = "已取消";
  return r;
}

Status DatabaseMethods::CancelDatabaseQuery(std::string runId) {
  if (auto locked = app_.requireUnlock(); !locked) return locked;
  std::lock_guard lock(runsMu_);
  if (auto it = runs_.find(runId); it != runs_.end()) it->second->Cancel();
  return {};
}

Expected<dbquery::ObjectsResult> DatabaseMethods::ListDatabaseObjects(int64_t id) {
  return dbInput(id).map([](DbTarget t) { return dbquery::ListObjects(std::move(t.params)); });
}

Expected<dbquery::Result> DatabaseMethods::DescribeDatabaseObject(int64_t id, std::string kind, std::string name) {
  return dbInput(id).map([&](DbTarget t) { return dbquery::DescribeObject(kind, name, std::move(t.params)); });
}

Expected<dbquery::Result> DatabaseMethods::BrowseDatabaseObject(int64_t id, std::string kind, std::string name,
                                                                int64_t limit) {
  return dbInput(id).map([&](DbTarget t) { return dbquery::BrowseObject(kind, name, limit, std::move(t.params)); });
}

Expected<std::vector<std::string>> DatabaseMethods::GetDatabasePrimaryKeys(int64_t id, std::string table) {
  auto p = dbInput(id);
  if (!p) return tl::unexpected(p.error());
  return dbquery::PrimaryKeys(table, std::move(p->params));
}

Expected<dbquery::Result> DatabaseMethods::UpdateDatabaseCell(int64_t id, std::string table,
                                                              std::vector<std::string> keyColumns,
                                                              std::vector<std::string> keyValues, std::string column,
                                                              std::string value) {
  return dbInput(id).map([&](DbTarget t) {
    return dbquery::UpdateCell(table, keyColumns, keyValues, std::move(t.params), column, value);
  });
}

Expected<dbquery::Result> DatabaseMethods::InsertDatabaseRow(int64_t id, std::string table,
                                                             std::vector<std::string> columns,
                                                             std::vector<std::string> values) {
  return dbInput(id).map([&](DbTarget t) { return dbquery::InsertRow(table, columns, values, std::move(t.params)); });
}

Expected<dbquery::Result> DatabaseMethods::DeleteDatabaseRow(int64_t id, std::string table,
                                                             std::vector<std::string> keyColumns,
                                                             std::vector<std::string> keyValues) {
  return dbInput(id).map(
      [&](DbTarget t) { return dbquery::DeleteRow(table, keyColumns, keyValues, std::move(t.params)); });
}

Expected<dbquery::Result> DatabaseMethods::ImportDatabaseCSV(int64_t id, std::string table) {
  if (auto locked = app_.requireUnlock(); !locked) return tl::unexpected(locked.error());
  auto ctx = app_.ctx();
  if (!ctx) return Fail("未就绪");
  auto picked =
      ctx->Dialog(shell::DialogKind::OpenFile, "导入 CSV 到表", "", {{"CSV 文件", "*.csv"}, {"所有文件", "*.*"}});
  if (!picked) return tl::unexpected(picked.error());
  const std::string path = picked->empty() ? std::string() : pellmor::Trim(picked->front());
  if (path.empty()) return dbquery::Failed("已取消", "import");
  auto file = openImportFile(path);
  if (!file) return tl::unexpected(file.error());
  dbquery::CSVReader reader([&](char* buf, size_t n) { return file->Read(buf, n); });
  return dbInput(id).map([&](DbTarget t) { return dbquery::ImportCSV(table, reader, std::move(t.params)); });
}

namespace {

// The save dialog of a CSV export, suggesting the title as the file name.
Expected<std::string> askCSVPath(App& app, const std::string& title) {
  std::string base = pellmor::Trim(title);
  if (base.empty()) base = "查询结果";
  return AskSavePath(app, "导出 CSV", store::SafeFileName(base) + ".csv", "CSV 文件", ".csv");
}

}  // namespace

Expected<std::string> DatabaseMethods::ExportDatabaseResult(std::string title, std::vector<std::string> columns,
                                                            std::vector<std::vector<std::string>> rows) {
  if (auto locked = app_.requireUnlock(); !locked) return tl::unexpected(locked.error());
  if (columns.empty()) return Fail("没有可导出的结果");
  auto path = askCSVPath(app_, title);
  if (!path || path->empty()) return path;
  if (auto s = platform::WriteFileAtomic(*path, dbquery::ExportCSVText(columns, rows), 0644); !s)
    return tl::unexpected(s.error());
  return path;
}

Expected<dbquery::Result> DatabaseMethods::ExportDatabaseCSV(int64_t id, std::string title, std::string table,
                                                             std::string sql, bool nullAsText) {
  auto p = dbInput(id);
  if (!p) return tl::unexpected(p.error());
  auto path = askCSVPath(app_, title);
  if (!path) return tl::unexpected(path.error());
  if (path->empty()) return dbquery::Failed("已取消", "export");
  auto file = platform::AtomicFileWriter::Open(*path, 0644);
  if (!file) return dbquery::Failed(file.error().message, "export");
  dbquery::Result r = dbquery::ExportCSV(table, sql, nullAsText, std::move(p->params),
                                         [&](std::string_view piece) { return file->Write(piece); });
  if (!r.OK) return r;
  if (auto s = file->Commit(); !s) return dbquery::Failed(s.error().message, "export");
  r.Message += "：" + *path;
  return r;
}

#define PELLMOR_BIND_DATABASE(method) registry.Bind(#method, &m, &DatabaseMethods::method)

void BindDatabase(shell::Registry& registry, DatabaseMethods& m) {
  PELLMOR_BIND_DATABASE(ListDatabases);
  PELLMOR_BIND_DATABASE(SaveDatabase);
  PELLMOR_BIND_DATABASE(DeleteDatabase);
  PELLMOR_BIND_DATABASE(GetDatabaseConnString);
  PELLMOR_BIND_DATABASE(ConnectDatabase);
  PELLMOR_BIND_DATABASE(CheckDatabaseOnline);
  PELLMOR_BIND_DATABASE(QueryDatabase);
  PELLMOR_BIND_DATABASE(CancelDatabaseQuery);
  PELLMOR_BIND_DATABASE(ListDatabaseObjects);
  PELLMOR_BIND_DATABASE(DescribeDatabaseObject);
  PELLMOR_BIND_DATABASE(BrowseDatabaseObject);
  PELLMOR_BIND_DATABASE(GetDatabasePrimaryKeys);
  PELLMOR_BIND_DATABASE(UpdateDatabaseCell);
  PELLMOR_BIND_DATABASE(InsertDatabaseRow);
  PELLMOR_BIND_DATABASE(DeleteDatabaseRow);
  PELLMOR_BIND_DATABASE(ImportDatabaseCSV);
  PELLMOR_BIND_DATABASE(ExportDatabaseResult);
  PELLMOR_BIND_DATABASE(ExportDatabaseCSV);
}

}  // namespace app

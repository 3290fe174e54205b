#include "app/app_remote.h"

namespace app {

using pellmor::Fail;

Expected<store::DB*> RemoteMethods::unlockedStore() {
  if (auto s = app_.requireUnlock(); !s) return tl::unexpected(s.error());
  store::DB* db = app_.db();
  if (!db) return Fail("数据库尚未就绪，请稍候");
  return db;
}

Expected<std::vector<store::Connection>> RemoteMethods::ListConnections() {
  auto db = unlockedStore();
  if (!db) return tl::unexpected(db.error());
  return store::ListConnections(**db);
}

Expected<int64_t> RemoteMethods::SaveConnection(store::Connection c) {
  auto db = unlockedStore();
  if (!db) return tl::unexpected(db.error());
  c.Type = store::NormalizeType(c.Type);
  return store::SaveConnection(**db, std::move(c));
}

Status RemoteMethods::MoveConnection(int64_t id, int delta) {
  auto db = unlockedStore();
  if (!db) return tl::unexpected(db.error());
  return store::MoveConnection(**db, id, delta);
}

Status RemoteMethods::ReorderConnections(const std::string& group, const std::vector<int64_t>& ids) {
  auto db = unlockedStore();
  if (!db) return tl::unexpected(db.error());
  return store::ReorderConnections(**db, group, ids);
}

Status RemoteMethods::DeleteConnection(int64_t id) {
  auto db = unlockedStore();
  if (!db) return tl::unexpected(db.error());
  return store::DeleteConnection(**db, id);
}

void BindRemote(shell::Registry& registry, RemoteMethods& m) {
  registry.Bind("ListConnections", &m, &RemoteMethods::ListConnections);
  registry.Bind("SaveConnection", &m, &RemoteMethods::SaveConnection);
  registry.Bind("MoveConnection", &m, &RemoteMethods::MoveConnection);
  registry.Bind("ReorderConnections", &m, &RemoteMethods::ReorderConnections);
  registry.Bind("DeleteConnection", &m, &RemoteMethods::DeleteConnection);
}

}  // namespace app

#include "app/app_remote.h"

namespace app {

Expected<std::vector<store::Connection>> RemoteMethods::ListConnections() {
  return app_.withStore([&](store::DB& db) { return store::ListConnections(db); });
}

Expected<int64_t> RemoteMethods::SaveConnection(store::Connection c) {
  return app_.withStore([&](store::DB& db) {
    c.Type = store::NormalizeType(c.Type);
    return store::SaveConnection(db, std::move(c));
  });
}

Status RemoteMethods::MoveConnection(int64_t id, int delta) {
  return app_.withStore([&](store::DB& db) { return store::MoveConnection(db, id, delta); });
}

Status RemoteMethods::ReorderConnections(const std::string& group, const std::vector<int64_t>& ids) {
  return app_.withStore([&](store::DB& db) { return store::ReorderConnections(db, group, ids); });
}

Status RemoteMethods::DeleteConnection(int64_t id) {
  return app_.withStore([&](store::DB& db) { return store::DeleteConnection(db, id); });
}

void BindRemote(shell::Registry& registry, RemoteMethods& m) {
  registry.Bind("ListConnections", &m, &RemoteMethods::ListConnections);
  registry.Bind("SaveConnection", &m, &RemoteMethods::SaveConnection);
  registry.Bind("MoveConnection", &m, &RemoteMethods::MoveConnection);
  registry.Bind("ReorderConnections", &m, &RemoteMethods::ReorderConnections);
  registry.Bind("DeleteConnection", &m, &RemoteMethods::DeleteConnection);
}

}  // namespace app

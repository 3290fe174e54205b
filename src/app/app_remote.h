#pragma once
// Page methods of the remote-host records.
#include <cstdint>
#include <string>
#include <vector>

#include "app/app.h"
#include "shell/registry.h"
#include "store/connections.h"

namespace app {

class RemoteMethods {
 public:
  explicit RemoteMethods(App& app) : app_(app) {}

  Expected<std::vector<store::Connection>> ListConnections();
  // The saved record's id.
  Expected<int64_t> SaveConnection(store::Connection c);
  Status MoveConnection(int64_t id, int delta);
  Status ReorderConnections(const std::string& group, const std::vector<int64_t>& ids);
  Status DeleteConnection(int64_t id);

 private:
  App& app_;
};

void BindRemote(shell::Registry& registry, RemoteMethods& m);

}  // namespace app

#pragma once
// Adding hosts read from other tools' files to the remote hosts.
#include <cstdint>
#include <string>
#include <vector>

#include "common/expected.h"
#include "store/connections.h"
#include "store/db.h"

namespace store {

struct HostImportCounts {
  int64_t added = 0;
  int64_t skipped = 0;  // same type, host, port and user as a host already stored or added before
};

// Saves the records in order as new hosts (a record without a group goes to `targetGroup`) in one
// transaction: a failing save takes back the whole import. Host names compare without ASCII case;
// a port of 0 is the type's default.
[[nodiscard]] Expected<HostImportCounts> ImportConnections(DB& db, std::vector<Connection> records,
                                                           const std::string& targetGroup);

}  // namespace store

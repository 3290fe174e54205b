#pragma once
// Database profiles that go through a saved SSH host name it by id, and ids mean nothing in
// another store or after the hosts are restored. A backup therefore names each such host by what
// identifies it anywhere (name, address, port, user), and an import points the profiles at the
// host of this store that matches, or marks the host as gone: never at whatever host happens to
// carry the old id, and never straight to the database.
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "common/expected.h"
#include "store/databases.h"
#include "store/db.h"

namespace store {

struct TunnelHostRef {
  int64_t ID = 0;  // in the store the backup came from
  std::string Name;
  std::string Host;
  int64_t Port = 0;
  std::string Username;
};
void to_json(nlohmann::json& j, const TunnelHostRef& r);
void from_json(const nlohmann::json& j, TunnelHostRef& r);

// The hosts the profiles go through, once each; a host that is gone is left out.
[[nodiscard]] std::vector<TunnelHostRef> TunnelHostsOf(DB& db, const std::vector<Database>& profiles);
// Each profile's host id becomes the id of this store's matching host, or kTunnelHostGone.
void ResolveTunnelHosts(DB& db, const std::vector<TunnelHostRef>& hosts, std::vector<Database>& profiles);
// The hosts this store's profiles go through, read before the hosts are replaced ...
[[nodiscard]] Expected<std::vector<TunnelHostRef>> HostsUsedByProfiles(DB& db);
// ... and the profiles pointed at the replacing host that matches. A host with no match keeps
// its old id, which no new host ever gets, so the profile answers that its host is gone.
[[nodiscard]] Status RelinkProfiles(DB& db, const std::vector<TunnelHostRef>& hosts);

}  // namespace store

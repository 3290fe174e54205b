/*
 * Carries the link between database profiles and their SSH hosts across a change of host ids. For
 * a backup, TunnelHostsOf collects the references and ResolveTunnelHosts later rewrites the ids in
 * profiles held in memory. When the hosts of this store are replaced, HostsUsedByProfiles must run
 * before and RelinkProfiles after, which updates the table itself. Both ways rely on the same
 * lookup by name, address, port and user.
 */
#include "store/backup_tunnels.h"

#include <algorithm>
#include <optional>

#include <nlohmann/json.hpp>

#include "common/json_fields.h"
#include "store/connections.h"

namespace store {

namespace {

// The first host of this store, in list order, that the reference describes.
std::optional<int64_t> matchingHost(sqlite::Connection& c, const TunnelHostRef& r) {
  auto st = c.Prepare(
      "SELECT id FROM connections WHERE name = ? AND host = ? AND port = ? AND username = ? "
      "ORDER BY group_name, sort, id LIMIT 1");
  // A failed query counts as no match: ResolveTunnelHosts then marks the host as gone, while
  // RelinkProfiles leaves the profile as it is.
  if (!st) return std::nullopt;
  st->BindAll(r.Name, r.Host, r.Port, r.Username);
  auto row = st->Step();
  if (!row || !*row) return std::nullopt;
  return st->Int(0);
}

}  // namespace

void to_json(nlohmann::json& j, const TunnelHostRef& r) {
  j = {{"id", r.ID}, {"name", r.Name}, {"host", r.Host}, {"port", r.Port}, {"username", r.Username}};
}

void from_json(const nlohmann::json& j, TunnelHostRef& r) {
  // Cleared first, so a value that is no object leaves ID 0, which ResolveTunnelHosts never looks
  // up.
  r = TunnelHostRef{};
  if (!j.is_object()) return;
  r.ID = pellmor::JsonInt(j, "id");
  r.Name = pellmor::JsonText(j, "name");
  r.Host = pellmor::JsonText(j, "host");
  r.Port = pellmor::JsonInt(j, "port");
  r.Username = pellmor::JsonText(j, "username");
}

std::vector<TunnelHostRef> TunnelHostsOf(DB& db, const std::vector<Database>& profiles) {
  std::vector<TunnelHostRef> out;
  for (const auto& d : profiles) {
    if (d.TunnelHostID <= 0) continue;
    if (std::any_of(out.begin(), out.end(), [&](const TunnelHostRef& r) { return r.ID == d.TunnelHostID; })) continue;
    auto c = GetConnection(db, d.TunnelHostID);
    if (c) out.push_back({c->ID, c->Name, c->Host, c->Port, c->Username});
  }
  return out;
}

void ResolveTunnelHosts(DB& db, const std::vector<TunnelHostRef>& hosts, std::vector<Database>& profiles) {
  auto c = db.Acquire();
  for (auto& d : profiles) {
    if (d.TunnelHostID == 0) continue;
    auto ref = std::find_if(hosts.begin(), hosts.end(), [&](const TunnelHostRef& r) { return r.ID == d.TunnelHostID; });
    // A profile with id 7 whose reference matches host 3 here gets 3; an id without a reference is
    // treated like one without a match.
    std::optional<int64_t> here = ref == hosts.end() ? std::nullopt : matchingHost(*c, *ref);
    d.TunnelHostID = here.value_or(kTunnelHostGone);
  }
}

Expected<std::vector<TunnelHostRef>> HostsUsedByProfiles(DB& db) {
  auto c = db.Acquire();
  auto st = c->Prepare(
      "SELECT DISTINCT c.id, c.name, c.host, c.port, c.username FROM databases d "
      "JOIN connections c ON c.id = d.tunnel_host_id");
  if (!st) return tl::unexpected(st.error());
  return sqlite::CollectRows(*st, [](const sqlite::Statement& s) {
    return TunnelHostRef{s.Int(0), s.Text(1), s.Text(2), s.Int(3), s.Text(4)};
  });
}

Status RelinkProfiles(DB& db, const std::vector<TunnelHostRef>& hosts) {
  auto c = db.Acquire();
  for (const auto& r : hosts) {
    auto here = matchingHost(*c, r);
    if (!here) continue;
    // The updates run one after another and rely on new ids differing from old ones: were 3 moved
    // to 5 and 5 then to 8, the profiles of 3 would end at 8 too.
    auto st = c->Prepare("UPDATE databases SET tunnel_host_id = ? WHERE tunnel_host_id = ?");
    if (!st) return tl::unexpected(st.error());
    st->BindAll(*here, r.ID);
    if (auto s = st->Run(); !s) return s;
  }
  return {};
}

}  // namespace store

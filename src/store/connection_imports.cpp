/*
 * Adds a batch of hosts and skips those already present. It loads the identity of each stored host
 * into a set, then tests every record against that set before handing it to SaveConnection, all
 * between one Begin and Commit.
 */
#include "store/connection_imports.h"

#include <set>
#include <tuple>

#include "common/text.h"
#include "store/groups.h"

namespace store {

namespace {

using HostKey = std::tuple<std::string, std::string, int64_t, std::string>;

// " Web01 " with type ssh and port 0 becomes {"ssh", "web01", 22, user}; the user name is compared
// exactly.
HostKey keyOf(const std::string& type, const std::string& host, int64_t port, const std::string& user) {
  return {type, pellmor::ToLowerAscii(pellmor::Trim(host)), port == 0 ? DefaultPort(type) : port, user};
}

}  // namespace

Expected<HostImportCounts> ImportConnections(DB& db, std::vector<Connection> records, const std::string& targetGroup) {
  HostImportCounts out;
  const std::string group = GroupNameOrDefault(targetGroup);
  auto c = db.Acquire();
  // Immediate takes the write lock before the hosts are read, so no other writer can make the set
  // stale.
  auto tx = sqlite::Transaction::Begin(*c, /*immediate=*/true);
  if (!tx) return tl::unexpected(tx.error());

  std::set<HostKey> known;
  {
    auto st = c->Prepare("SELECT type, host, port, username FROM connections");
    if (!st) return tl::unexpected(st.error());
    auto rows = sqlite::CollectRows(*st, [](const sqlite::Statement& s) {
      return keyOf(NormalizeType(s.Text(0)), s.Text(1), s.Int(2), s.Text(3));
    });
    if (!rows) return tl::unexpected(rows.error());
    known.insert(rows->begin(), rows->end());
  }

  for (Connection& r : records) {
    // An id from outside would make SaveConnection update a stored host instead of inserting.
    r.ID = 0;
    r.Type = NormalizeType(r.Type);
    if (pellmor::Trim(r.GroupName).empty()) r.GroupName = group;
    // Inserting also remembers the record, so a repeat later in the same batch is skipped too.
    if (!known.insert(keyOf(r.Type, r.Host, r.Port, r.Username)).second) {
      ++out.skipped;
      continue;
    }
    auto id = SaveConnection(db, std::move(r));
    if (!id) return tl::unexpected(id.error());
    ++out.added;
  }
  if (auto s = tx->Commit(); !s) return tl::unexpected(s.error());
  return out;
}

}  // namespace store

// Seeding the example commands into the favourite commands, once per store.
#include <fmt/format.h>

#include <set>
#include <string>

#include "common/text.h"
#include "store/builtin_commands.h"
#include "store/db.h"
#include "store/groups.h"
#include "store/settings.h"

namespace store {

namespace {

constexpr const char* kSeedFlag = setting::kSeedCommands;
// Remark that earlier versions gave their seeds; such rows count as untouched seeds.
constexpr const char* kOldSeedRemark = "内置示例";

}  // namespace

// Seeds are refreshed while the flag is unset, so a store that was interrupted half-way gets
// them all at its next start; a favourite with the seed's group and name and a remark of the
// user's own is the user's copy and is left alone. One transaction: the seeds and the flag are
// written together or not at all.
Status DB::seedBuiltInCommands() {
  auto c = Acquire();
  // The marker is read under the write lock: another process starting at the same time may have
  // seeded while this one waited.
  auto tx = sqlite::Transaction::Begin(*c, /*immediate=*/true);
  if (!tx) return tl::unexpected(tx.error());
  auto flag = ReadSetting(*this, kSeedFlag);
  if (!flag) return tl::unexpected(flag.error());
  if (flag->has_value() && **flag == "1") return {};

  auto refresh = c->Prepare(
      "UPDATE favorites SET content = ?, remark = '', updated_at = ? "
      "WHERE group_name = ? AND name = ? AND (remark = '' OR instr(remark, ?) = 1)");
  if (!refresh) return tl::unexpected(refresh.error());
  auto exists = c->Prepare("SELECT 1 FROM favorites WHERE group_name = ? AND name = ? LIMIT 1");
  if (!exists) return tl::unexpected(exists.error());
  auto insert =
      c->Prepare("INSERT INTO favorites (name, content, group_name, remark, updated_at) VALUES (?, ?, ?, '', ?)");
  if (!insert) return tl::unexpected(insert.error());

  const std::string now = pellmor::NowStamp();
  std::set<std::string_view> groupsDone;
  for (const SeedCmd& seed : builtinCommandSeeds()) {
    if (groupsDone.insert(seed.group).second) {
      if (auto s = EnsureFeatureGroup(*this, "commands", std::string(seed.group)); !s) return s;
    }
    refresh->Reset();
    refresh->BindAll(seed.content, now, seed.group, seed.name, kOldSeedRemark);
    if (auto s = refresh->Run(); !s) return s;
    if (c->Changes() > 0) continue;

    exists->Reset();
    exists->BindAll(seed.group, seed.name);
    auto row = exists->Step();
    if (!row) return tl::unexpected(row.error());
    if (*row) continue;

    insert->Reset();
    insert->BindAll(seed.name, seed.content, seed.group, now);
    if (auto s = insert->Run(); !s) return s;
  }

  auto clear = c->Prepare("UPDATE favorites SET remark = '' WHERE instr(remark, ?) = 1");
  if (!clear) return tl::unexpected(clear.error());
  clear->Bind(1, kOldSeedRemark);
  if (auto s = clear->Run(); !s) return s;

  auto count = sqlite::QueryInt(*c, "SELECT COUNT(*) FROM favorites");
  if (!count) return tl::unexpected(count.error());
  const int64_t got = count->value_or(0);
  if (got < static_cast<int64_t>(kBuiltinCommandCount))
    return pellmor::Fail(fmt::format("seed commands incomplete: got {} want {}", got, kBuiltinCommandCount));
  if (auto s = SetSetting(*this, kSeedFlag, "1"); !s) return s;
  return tx->Commit();
}

}  // namespace store

/*
 * Keeps the named, ordered groups of each kind of record in the table feature_groups. Records
 * point to their group by name, in the group_name column of their own table, so renaming or
 * deleting a group has to update the member table as well as the group row. Kind texts from
 * callers are resolved against kKinds before they reach SQL, and blank group names stand for the
 * default group, which is listed first. DB::ensureFeatureGroupsSchema creates the table during
 * migration, seeds groups from existing records and repairs repeated positions. The remaining
 * functions list, count, create, rename, delete and reorder, plus one that recolours the notes of
 * a group.
 */
#include "store/groups.h"

#include <set>

#include <fmt/format.h>

#include "common/text.h"
#include "store/vault.h"

namespace store {

using pellmor::Fail;

namespace {

// The grouped modules in seed order, each with the table that holds its records. Member table
// names used in SQL come only from here.
struct KindInfo {
  const char* kind;
  const char* table;
};
// A table listed here needs a group_name column, which seeding reads, and an updated_at column,
// which renaming and deleting groups write. The kind text is what feature_groups stores.
constexpr KindInfo kKinds[] = {
    {"remote", "connections"},  {"database", "databases"},      {"commands", "favorites"},     {"notes", "notes"},
    {"bookmarks", "bookmarks"}, {"passwords", "web_passwords"}, {"gallery", "gallery_images"},
};

// Other texts the page or older versions use for a kind.
struct Alias {
  const char* text;
  const char* kind;
};
constexpr Alias kAliases[] = {
    {"connections", "remote"}, {"databases", "database"}, {"favorites", "commands"}, {"images", "gallery"}};

// Expects trimmed, lower-case text. Aliases are compared with the input rather than with
// canonical, so they never chain: "favorites" becomes "commands", which then finds the table
// favorites. The pointer refers to the constant table and stays valid; nullptr means an unknown
// kind.
const KindInfo* findKind(const std::string& lowered) {
  std::string canonical = lowered;
  for (const Alias& a : kAliases)
    if (lowered == a.text) canonical = a.kind;
  for (const KindInfo& k : kKinds)
    if (canonical == k.kind) return &k;
  return nullptr;
}

Expected<const KindInfo*> resolveKind(const std::string& kind) {
  const KindInfo* k = findKind(pellmor::ToLowerAscii(pellmor::Trim(kind)));
  if (!k) return Fail(fmt::format("未知分组类型: {}", kind));
  return k;
}

// Member table of a kind; the name never comes from the caller's text.
Expected<const char*> resolveGroupTable(const std::string& kind) {
  auto k = resolveKind(kind);
  if (!k) return tl::unexpected(k.error());
  // SQL cannot bind a table name as a parameter, so callers format this constant into the
  // statement text.
  return (*k)->table;
}

// Largest position of the kind; a failed lookup counts as 0, like an empty kind.
int64_t maxSort(sqlite::Connection& c, const std::string& kind) {
  auto st = c.Prepare("SELECT COALESCE(MAX(sort), 0) FROM feature_groups WHERE kind = ?");
  if (!st) return 0;
  st->BindAll(kind);
  auto row = st->Step();
  if (!row || !*row) return 0;
  return st->Int(0);
}

}  // namespace

// "  Work " becomes "Work", and an empty or blank name becomes the default group.
std::string GroupNameOrDefault(const std::string& name) {
  std::string n = pellmor::Trim(name);
  return n.empty() ? std::string(kDefaultGroup) : n;
}

// Gives the spelling stored in feature_groups. A canonical kind maps to itself, so passing the
// result to another function here is fine.
Expected<std::string> normalizeFeatureKind(const std::string& kind) {
  auto k = resolveKind(kind);
  if (!k) return tl::unexpected(k.error());
  return std::string((*k)->kind);
}

// Looks the group up first, so an existing one costs only a read and keeps its position.
Status EnsureFeatureGroup(DB& db, const std::string& kind, const std::string& name) {
  auto k = normalizeFeatureKind(kind);
  if (!k) return tl::unexpected(k.error());
  std::string n = GroupNameOrDefault(name);
  auto c = db.Acquire();
  {
    auto st = c->Prepare("SELECT 1 FROM feature_groups WHERE kind = ? AND name = ?");
    if (!st) return tl::unexpected(st.error());
    st->BindAll(*k, n);
    auto row = st->Step();
    if (!row) return tl::unexpected(row.error());
    if (*row) return {};
  }
  // One statement, so that another process adding the same group meanwhile (two processes
  // seeding a new store) leaves one row and no error.
  auto ins = c->Prepare(
      "INSERT OR IGNORE INTO feature_groups(kind, name, sort) "
      "SELECT ?1, ?2, COALESCE(MAX(sort), 0) + 1 FROM feature_groups WHERE kind = ?1");
  if (!ins) return tl::unexpected(ins.error());
  // ?1 appears twice in the statement but is one parameter, so two values are enough. MAX without
  // GROUP BY yields a row even for an empty kind: its first group gets 0 + 1 = 1, and a kind whose
  // largest position is 4 gets 5.
  ins->BindAll(*k, n);
  return ins->Run();
}

Expected<std::vector<std::string>> ListFeatureGroups(DB& db, const std::string& kind) {
  auto k = normalizeFeatureKind(kind);
  if (!k) return tl::unexpected(k.error());
  auto c = db.Acquire();
  auto st = c->Prepare(
      "SELECT name FROM feature_groups WHERE kind = ? "
      "ORDER BY CASE WHEN name = ? THEN 0 ELSE 1 END, sort ASC, name COLLATE NOCASE");
  if (!st) return tl::unexpected(st.error());
  // The second value feeds the CASE, which puts the default group first whatever its sort value;
  // equal positions fall back to the name.
  st->BindAll(*k, kDefaultGroup);
  std::vector<std::string> names;
  for (;;) {
    auto row = st->Step();
    if (!row) return tl::unexpected(row.error());
    if (!*row) break;
    names.push_back(st->Text(0));
  }
  // The list is never empty, but this entry exists only in the result; no row is written for it.
  if (names.empty()) names.emplace_back(kDefaultGroup);
  return names;
}

// Counts come in kKinds order under one guard, so other threads cannot write between two of them.
// One failed count fails the whole call.
Expected<std::vector<std::pair<std::string, int64_t>>> CountRecordsByKind(DB& db) {
  auto c = db.Acquire();
  std::vector<std::pair<std::string, int64_t>> counts;
  for (const KindInfo& k : kKinds) {
    auto n = sqlite::QueryInt(*c, fmt::format("SELECT COUNT(*) FROM {}", k.table));
    if (!n) return tl::unexpected(n.error());
    counts.emplace_back(k.kind, n->value_or(0));
  }
  return counts;
}

Status CreateFeatureGroup(DB& db, const std::string& kind, const std::string& name) {
  auto k = normalizeFeatureKind(kind);
  if (!k) return tl::unexpected(k.error());
  std::string n = GroupNameOrDefault(name);
  auto c = db.Acquire();
  auto st = c->Prepare("INSERT OR IGNORE INTO feature_groups(kind, name, sort) VALUES(?, ?, ?)");
  if (!st) return tl::unexpected(st.error());
  // Appends after the largest position: 4 gives 5. If the name already exists, OR IGNORE leaves
  // its row and position alone and the call still succeeds.
  st->BindAll(*k, n, maxSort(*c, *k) + 1);
  return st->Run();
}

// Returns how many members were moved to the default group.
Expected<int64_t> DeleteFeatureGroup(DB& db, const std::string& kind, const std::string& name) {
  auto k = normalizeFeatureKind(kind);
  if (!k) return tl::unexpected(k.error());
  std::string n = GroupNameOrDefault(name);
  // A blank name is refused here too, since it was turned into the default group above.
  if (n == kDefaultGroup) return Fail("不能删除「默认」分组");
  auto table = resolveGroupTable(*k);
  if (!table) return tl::unexpected(table.error());
  // The members need a group to land in, so the default row is ensured before they are moved.
  if (auto s = EnsureFeatureGroup(db, *k, kDefaultGroup); !s) return tl::unexpected(s.error());

  auto c = db.Acquire();
  // Groups the member update and the row deletion, so that members are not moved without their old
  // group going too.
  auto tx = sqlite::Transaction::Begin(*c);
  if (!tx) return tl::unexpected(tx.error());
  // Members are never deleted with their group: they go to the default group.
  auto move = c->Prepare(fmt::format("UPDATE {} SET group_name = ?, updated_at = ? WHERE group_name = ?", *table));
  if (!move) return tl::unexpected(move.error());
  move->BindAll(kDefaultGroup, pellmor::NowStamp(), n);
  if (auto s = move->Run(); !s) return tl::unexpected(s.error());
  // Read this before the DELETE below runs, which would replace the connection's change count.
  int64_t moved = c->Changes();
  auto del = c->Prepare("DELETE FROM feature_groups WHERE kind = ? AND name = ?");
  if (!del) return tl::unexpected(del.error());
  del->BindAll(*k, n);
  if (auto s = del->Run(); !s) return tl::unexpected(s.error());
  if (auto s = tx->Commit(); !s) return tl::unexpected(s.error());
  return moved;
}

// Moves the members to the new name first, then renames or merges the group row. Returns the
// number of members moved.
Expected<int64_t> RenameGroup(DB& db, const std::string& kind, const std::string& oldName, const std::string& newName) {
  auto k = normalizeFeatureKind(kind);
  if (!k) return tl::unexpected(k.error());
  auto table = resolveGroupTable(*k);
  if (!table) return tl::unexpected(table.error());
  std::string from = GroupNameOrDefault(oldName);
  std::string to = GroupNameOrDefault(newName);
  // Compared after trimming, so renaming "Work" to " Work " does nothing and leaves the members'
  // updated_at alone.
  if (from == to) return int64_t{0};

  auto c = db.Acquire();
  auto move = c->Prepare(fmt::format("UPDATE {} SET group_name = ?, updated_at = ? WHERE group_name = ?", *table));
  if (!move) return tl::unexpected(move.error());
  move->BindAll(to, pellmor::NowStamp(), from);
  if (auto s = move->Run(); !s) return tl::unexpected(s.error());
  int64_t moved = c->Changes();

  // When the new name already exists in the kind the rename hits the unique key: the old row
  // simply goes, its members now belong to the existing group.
  auto ren = c->Prepare("UPDATE feature_groups SET name = ? WHERE kind = ? AND name = ?");
  bool renamed = false;
  // A failed prepare and a failed run both leave renamed false and lead to the same fallback.
  if (ren) {
    ren->BindAll(to, *k, from);
    renamed = ren->Run().has_value();
  }
  // Renaming "A" to an existing "B" ends here: row "A" is deleted and "B" keeps its own position.
  if (!renamed) {
    if (auto del = c->Prepare("DELETE FROM feature_groups WHERE kind = ? AND name = ?")) {
      del->BindAll(*k, from);
      (void)del->Run();
    }
  }
  (void)EnsureFeatureGroup(db, *k, to);
  // An update that matched no group row also counts as renamed; the ensure step above then adds
  // the new name.
  return moved;
}

// Swaps the group with the one delta places away; it does not shift those between. With default,
// A, B, C, moving A by 2 gives default, C, B, A. A delta of 0 succeeds before the kind or name is
// checked.
Status MoveFeatureGroup(DB& db, const std::string& kind, const std::string& name, int delta) {
  if (delta == 0) return {};
  std::string n = pellmor::Trim(name);
  if (n.empty() || n == kDefaultGroup) return Fail("「默认」分组位置固定");
  auto names = ListFeatureGroups(db, kind);
  if (!names) return tl::unexpected(names.error());
  int64_t i = -1;
  int64_t custom = 0;
  for (size_t p = 0; p < names->size(); ++p) {
    if ((*names)[p] == n) i = static_cast<int64_t>(p);
    if ((*names)[p] != kDefaultGroup) ++custom;
  }
  if (i < 0) return Fail("分组不存在");
  if (custom < 2) return Fail("至少需要两个自定义分组才能调整顺序");
  // In a list of four, index 1 with delta -1 gives 0 and is refused as first; index 3 with delta 1
  // gives 4 and is refused as last.
  int64_t t = i + static_cast<int64_t>(delta);
  // Position 0 belongs to the default group.
  if (t <= 0) return Fail("已在最前，无法再前移");
  if (t >= static_cast<int64_t>(names->size())) return Fail("已在最后，无法再后移");
  std::swap((*names)[static_cast<size_t>(i)], (*names)[static_cast<size_t>(t)]);
  // Writes positions for the whole list rather than only the two swapped, which also closes gaps
  // in the numbering.
  return ReorderFeatureGroups(db, kind, *names);
}

// Stores the given order as positions 0, 1, 2 and so on, with the default group at 0 wherever the
// caller put it. Names not yet known are created. Groups left out keep their old position, so pass
// the full list to avoid repeats.
Status ReorderFeatureGroups(DB& db, const std::string& kind, const std::vector<std::string>& names) {
  auto k = normalizeFeatureKind(kind);
  if (!k) return tl::unexpected(k.error());
  if (auto s = EnsureFeatureGroup(db, *k, kDefaultGroup); !s) return s;

  auto c = db.Acquire();
  std::vector<std::string> order{kDefaultGroup};
  std::set<std::string> taken{kDefaultGroup};
  for (const std::string& raw : names) {
    std::string n = GroupNameOrDefault(raw);
    // The default group is already in taken, so this drops it along with duplicates: " B", "B",
    // "A" gives default, B, A.
    if (!taken.insert(n).second) continue;
    (void)EnsureFeatureGroup(db, *k, n);
    order.push_back(std::move(n));
  }

  auto tx = sqlite::Transaction::Begin(*c);
  if (!tx) return tl::unexpected(tx.error());
  auto st = c->Prepare("UPDATE feature_groups SET sort = ? WHERE kind = ? AND name = ?");
  if (!st) return tl::unexpected(st.error());
  for (size_t pos = 0; pos < order.size(); ++pos) {
    // SQLite refuses new bindings on a statement that has been stepped and not reset, so this must
    // come before BindAll on each round.
    st->Reset();
    st->BindAll(static_cast<int64_t>(pos), *k, order[pos]);
    if (auto s = st->Run(); !s) return s;
  }
  return tx->Commit();
}

Expected<int64_t> ApplyNoteGroupColor(DB& db, const std::string& group, const std::string& color) {
  // Only an empty text stands for the default group here; other names are matched exactly, without
  // trimming.
  std::string g = group.empty() ? std::string(kDefaultGroup) : group;
  auto c = db.Acquire();
  auto st = c->Prepare("UPDATE notes SET color = ?, updated_at = ? WHERE group_name = ?");
  if (!st) return tl::unexpected(st.error());
  st->BindAll(NormalizeNoteColor(color), pellmor::NowStamp(), g);
  if (auto s = st->Run(); !s) return tl::unexpected(s.error());
  // Counts the matched notes, including those that already had this colour.
  return static_cast<int64_t>(c->Changes());
}

// ---- store-level steps run by the migration ----

namespace {

// Gives each kind its default group and one group for each name its records use. Names are
// collected first, so the reading statement is finished before EnsureFeatureGroup writes.
Status seedFeatureGroups(DB& db) {
  for (const KindInfo& k : kKinds) {
    if (auto s = EnsureFeatureGroup(db, k.kind, kDefaultGroup); !s) return s;
    std::vector<std::string> names;
    {
      auto c = db.Acquire();
      auto st = c->Prepare(fmt::format("SELECT DISTINCT group_name FROM {}", k.table));
      if (!st) return tl::unexpected(st.error());
      for (;;) {
        auto row = st->Step();
        if (!row) return tl::unexpected(row.error());
        if (!*row) break;
        names.push_back(st->Text(0));
      }
    }
    for (const std::string& n : names) {
      // Blank names mean the default group, already ensured above. "A" and " A " both lead to the
      // single group "A".
      if (pellmor::Trim(n).empty()) continue;
      if (auto s = EnsureFeatureGroup(db, k.kind, n); !s) return s;
    }
  }
  return {};
}

// Gives a kind whose positions repeat the positions 0..n-1 in list order.
Status normalizeFeatureGroupSorts(DB& db) {
  for (const KindInfo& k : kKinds) {
    bool repeated = false;
    {
      auto c = db.Acquire();
      auto st = c->Prepare("SELECT sort FROM feature_groups WHERE kind = ?");
      if (!st) return tl::unexpected(st.error());
      st->BindAll(k.kind);
      std::set<int64_t> seen;
      for (;;) {
        auto row = st->Step();
        if (!row) return tl::unexpected(row.error());
        if (!*row) break;
        // Only repeats matter: 1, 4, 9 stays as it is, while 0, 0, 0 is rewritten as 0, 1, 2.
        if (!seen.insert(st->Int(0)).second) repeated = true;
      }
    }
    if (!repeated) continue;
    // ListFeatureGroups breaks ties by name, so the renumbering keeps the order users already see.
    auto names = ListFeatureGroups(db, k.kind);
    if (!names) return tl::unexpected(names.error());
    if (auto s = ReorderFeatureGroups(db, k.kind, *names); !s) return s;
  }
  return {};
}

}  // namespace

// Runs inside DB::migrate after the base tables are created, because seeding reads the member
// tables.
Status DB::ensureFeatureGroupsSchema() {
  auto c = Acquire();
  if (auto s = c->Exec("CREATE TABLE IF NOT EXISTS feature_groups ("
                       " id INTEGER PRIMARY KEY AUTOINCREMENT,"
                       " kind TEXT NOT NULL,"
                       " name TEXT NOT NULL,"
                       " sort INTEGER NOT NULL DEFAULT 0,"
                       " UNIQUE(kind, name))");
      !s)
    return s;
  // CREATE TABLE IF NOT EXISTS leaves an older table unchanged, so a missing sort column is added
  // here. Its rows then all start at 0, which the last step repairs.
  if (auto s = ensureColumn("feature_groups", "sort", "INTEGER NOT NULL DEFAULT 0"); !s) return s;
  // Seeding needs the sort column from the step above and comes before the repair, so that the
  // groups it adds are checked for repeated positions as well.
  if (auto s = seedFeatureGroups(*this); !s) return s;
  return normalizeFeatureGroupSorts(*this);
}

}  // namespace store

/*
 * Stores launcher groups, items and preferences in three SQLite tables and converts their structs
 * to and from JSON. Items point to a group by id, and both are shown by ascending sort with id as
 * the tie-breaker, so ordering changes only rewrite sort numbers. Saves first bring their input
 * into stored form (trimmed names, checked icons, clamped numbers), and preference reads check
 * again because the table holds plain text. Several functions keep their acquired connection while
 * calling another that acquires the same DB, so Acquire has to allow nesting. Storage errors
 * travel back to the caller as Expected or Status, while preference reads fall back to the
 * struct's defaults.
 */
#include "store/launcher.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <optional>
#include <utility>

#include <nlohmann/json.hpp>

#include "common/json_fields.h"
#include "common/text.h"
#include "store/groups.h"

namespace store {

using nlohmann::json;
using pellmor::Fail;

namespace {

constexpr const char* kNoSuchItem = "启动项不存在";
// Limit for the whole trimmed data URL, header included, not for the decoded image.
constexpr size_t kMaxIconBytes = 524288;

// The column order is a contract with scanItem, which reads by index. A new column has to be added
// to both, and callers append their own WHERE and ORDER BY.
constexpr const char* kItemColumns =
    "SELECT id, group_id, title, path, args, work_dir, icon_cache, sort, updated_at FROM launcher_items";

LauncherItem scanItem(const sqlite::Statement& st) {
  LauncherItem i;
  i.ID = st.Int(0);
  i.GroupID = st.Int(1);
  i.Title = st.Text(2);
  i.Path = st.Text(3);
  i.Args = st.Text(4);
  i.WorkDir = st.Text(5);
  i.IconCache = st.Text(6);
  i.Sort = st.Int(7);
  i.UpdatedAt = st.Text(8);
  return i;
}

// A decimal integer with an optional sign at the very start; what follows it is ignored.
std::optional<int64_t> leadingInt(std::string_view s) {
  // Parses "12px" as 12, while "" and "px" give nothing. Leading blanks are not skipped, so " 5"
  // gives nothing too.
  size_t pos = 0;
  if (pos < s.size() && s[pos] == '+') {
    ++pos;
    // std::from_chars takes a minus but no plus, so the plus is skipped by hand. A digit must
    // follow it, otherwise "+-7" would be read as -7.
    if (pos == s.size() || s[pos] < '0' || s[pos] > '9') return std::nullopt;
  }
  int64_t v = 0;
  auto [end, ec] = std::from_chars(s.data() + pos, s.data() + s.size(), v);
  // A number too large for int64_t sets ec and counts as unreadable, so it is not cut to the
  // nearest limit.
  if (ec != std::errc() || end == s.data() + pos) return std::nullopt;
  return v;
}

// Other text, such as "true" or "", gives no value, which lets the caller keep its default.
std::optional<bool> exactBool(const std::string& s) {
  if (s == "1") return true;
  if (s == "0") return false;
  return std::nullopt;
}

std::string boolText(bool b) { return b ? "1" : "0"; }

// Runs one statement that needs only its bound parameters.
template <class... Args>
Status run(sqlite::Connection& c, const char* sql, const Args&... args) {
  auto st = c.Prepare(sql);
  if (!st) return tl::unexpected(st.error());
  st->BindAll(args...);
  return st->Run();
}

// The largest sort of the query's rows plus 1, or 0 when there are none.
template <class... Args>
Expected<int64_t> nextSort(sqlite::Connection& c, const char* sql, const Args&... args) {
  auto st = c.Prepare(sql);
  if (!st) return tl::unexpected(st.error());
  st->BindAll(args...);
  auto row = st->Step();
  if (!row) return tl::unexpected(row.error());
  // MAX over no rows still returns one row, holding NULL, so the NULL test is what detects an
  // empty table or group. Sorts 0, 1 and 4 give 5: gaps are not filled.
  if (!*row || st->IsNull(0)) return 0;
  return st->Int(0) + 1;
}

}  // namespace

// ---- JSON ----

void to_json(json& j, const LauncherGroup& g) { j = json{{"id", g.ID}, {"name", g.Name}, {"sort", g.Sort}}; }

void from_json(const json& j, LauncherGroup& g) {
  // Starting from a fresh struct keeps values of a reused object from surviving.
  g = LauncherGroup{};
  g.ID = pellmor::JsonInt(j, "id");
  g.Name = pellmor::JsonText(j, "name");
  g.Sort = pellmor::JsonInt(j, "sort");
}

void to_json(json& j, const LauncherItem& i) {
  // The keys must stay equal to those read in from_json below. They differ from the column names:
  // groupId here is group_id in the table.
  j = json{{"id", i.ID},
           {"groupId", i.GroupID},
           {"title", i.Title},
           {"path", i.Path},
           {"args", i.Args},
           {"workDir", i.WorkDir},
           {"iconCache", i.IconCache},
           {"sort", i.Sort},
           {"updatedAt", i.UpdatedAt}};
}

void from_json(const json& j, LauncherItem& i) {
  i = LauncherItem{};
  i.ID = pellmor::JsonInt(j, "id");
  i.GroupID = pellmor::JsonInt(j, "groupId");
  i.Title = pellmor::JsonText(j, "title");
  i.Path = pellmor::JsonText(j, "path");
  i.Args = pellmor::JsonText(j, "args");
  i.WorkDir = pellmor::JsonText(j, "workDir");
  i.IconCache = pellmor::JsonText(j, "iconCache");
  i.Sort = pellmor::JsonInt(j, "sort");
  i.UpdatedAt = pellmor::JsonText(j, "updatedAt");
}

void to_json(json& j, const LauncherPrefs& p) {
  j = json{{"iconSize", p.IconSize},
           {"columns", p.Columns},
           {"layoutMode", p.LayoutMode},
           {"skin", p.Skin},
           {"opacity", p.Opacity},
           {"topMost", p.TopMost},
           {"edgeHide", p.EdgeHide},
           {"roundCorner", p.RoundCorner},
           {"winX", p.WinX},
           {"winY", p.WinY},
           {"winW", p.WinW},
           {"winH", p.WinH},
           {"syncRev", p.SyncRev}};
}

void from_json(const json& j, LauncherPrefs& p) {
  // Numbers and flags absent from the JSON keep the struct's defaults, and input that is not an
  // object yields defaults throughout. Ranges are not checked here; SaveLauncherPrefs clamps them
  // when storing.
  p = LauncherPrefs{};
  if (!j.is_object()) return;
  // The contains test separates a missing key from a stored 0, which is a real value for columns
  // or a window position.
  auto num = [&](const char* key, int64_t& field) {
    if (j.contains(key)) field = pellmor::JsonInt(j, key);
  };
  auto flag = [&](const char* key, bool& field) {
    if (j.contains(key)) field = pellmor::JsonBool(j, key);
  };
  num("iconSize", p.IconSize);
  num("columns", p.Columns);
  p.LayoutMode = pellmor::JsonText(j, "layoutMode");
  p.Skin = pellmor::JsonText(j, "skin");
  num("opacity", p.Opacity);
  flag("topMost", p.TopMost);
  flag("edgeHide", p.EdgeHide);
  flag("roundCorner", p.RoundCorner);
  num("winX", p.WinX);
  num("winY", p.WinY);
  num("winW", p.WinW);
  num("winH", p.WinH);
  num("syncRev", p.SyncRev);
}

// ---- Rules ----

std::string NormalizeLauncherSkin(std::string_view skin) {
  // The default "blue" is left out because unknown names end there anyway: " Teal " becomes
  // "teal", while "green" and "" become "blue".
  static constexpr const char* kSkins[] = {"dark", "gray", "teal", "orange", "purple"};
  const std::string s = pellmor::ToLowerAscii(pellmor::Trim(skin));
  for (const char* known : kSkins)
    if (s == known) return s;
  return "blue";
}

// Returns the trimmed data URL when it passes every check, otherwise an empty string, so a
// rejected icon is dropped without an error.
std::string sanitizeIconCache(std::string_view icon) {
  std::string v = pellmor::Trim(icon);
  if (v.empty() || v.size() > kMaxIconBytes) return {};
  static constexpr std::string_view kTypes[] = {"png", "jpg", "jpeg", "gif", "webp", "bmp", "x-icon"};
  std::string_view rest(v);
  constexpr std::string_view kHead = "data:image/";
  if (!pellmor::StartsWith(rest, kHead)) return {};
  rest.remove_prefix(kHead.size());
  bool typed = false;
  for (std::string_view t : kTypes) {
    // The type must be followed directly by ";base64,", so a longer name that merely begins with a
    // listed type does not pass. For "data:image/png;base64,iVBO" the loop removes 3 + 8
    // characters and leaves "iVBO".
    if (pellmor::StartsWith(rest, t) && pellmor::StartsWith(rest.substr(t.size()), ";base64,")) {
      rest.remove_prefix(t.size() + 8);
      typed = true;
      break;
    }
  }
  if (!typed || rest.empty()) return {};
  // Only the base64 alphabet may follow the header, so quotes, spaces, angle brackets and line
  // breaks inside the data reject the whole icon.
  const bool base64 = std::all_of(rest.begin(), rest.end(), [](char ch) {
    return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '+' || ch == '/' ||
           ch == '=';
  });
  return base64 ? v : std::string();
}

// ---- Groups ----

Expected<int64_t> EnsureDefaultLauncherGroup(DB& db) {
  auto c = db.Acquire();
  // One statement, so the start-up pass and a first call of the page never both add the group.
  if (auto s = run(
          *c, "INSERT INTO launcher_groups (name, sort) SELECT ?, 0 WHERE NOT EXISTS (SELECT 1 FROM launcher_groups)",
          kDefaultGroup);
      !s)
    return tl::unexpected(s.error());
  // Returns the group that is shown first, whether it was just added or has existed for long. Its
  // name need not be the default one.
  auto first = sqlite::QueryInt(*c, "SELECT id FROM launcher_groups ORDER BY sort, id LIMIT 1");
  if (!first) return tl::unexpected(first.error());
  return first->value_or(0);
}

Expected<std::vector<LauncherGroup>> ListLauncherGroups(DB& db) {
  auto c = db.Acquire();
  // Runs before the query so that an empty table already shows its default group on the first
  // listing.
  if (auto d = EnsureDefaultLauncherGroup(db); !d) return tl::unexpected(d.error());
  auto st = c->Prepare("SELECT id, name, sort FROM launcher_groups ORDER BY sort, id");
  if (!st) return tl::unexpected(st.error());
  return sqlite::CollectRows(*st, [](const sqlite::Statement& s) {
    return LauncherGroup{s.Int(0), s.Text(1), s.Int(2)};
  });
}

Expected<int64_t> FindLauncherGroupIDByName(DB& db, const std::string& name) {
  const std::string n = pellmor::Trim(name);
  // Id 0 means no such group, both for a blank name and for one that is not found.
  if (n.empty()) return 0;
  auto c = db.Acquire();
  // Names may repeat, so the same order as in the list makes the topmost match win.
  auto st = c->Prepare("SELECT id FROM launcher_groups WHERE name = ? ORDER BY sort, id LIMIT 1");
  if (!st) return tl::unexpected(st.error());
  st->BindAll(n);
  auto row = st->Step();
  if (!row) return tl::unexpected(row.error());
  return *row ? st->Int(0) : 0;
}

Expected<int64_t> EnsureLauncherGroupByName(DB& db, const std::string& name) {
  auto c = db.Acquire();
  auto id = FindLauncherGroupIDByName(db, name);
  // Passes on both an error and a found id; only a clean 0 goes on to create the group. The sort
  // of 0 handed over below makes the new group the last one.
  if (!id || *id != 0) return id;
  return SaveLauncherGroup(db, LauncherGroup{0, name, 0});
}

Expected<int64_t> SaveLauncherGroup(DB& db, LauncherGroup g) {
  g.Name = pellmor::Trim(g.Name);
  if (g.Name.empty()) g.Name = kUnnamed;
  auto c = db.Acquire();
  if (g.ID != 0) {
    // An update writes the sort exactly as given, so a caller that only renames has to pass the
    // group's current sort along.
    if (auto s = run(*c, "UPDATE launcher_groups SET name = ?, sort = ? WHERE id = ?", g.Name, g.Sort, g.ID); !s)
      return tl::unexpected(s.error());
    return g.ID;
  }
  // For a new group a sort of 0 or less means "append": with groups at 0 and 1 it becomes 2. Only
  // the first group of an empty table gets 0 this way.
  if (g.Sort <= 0) {
    auto next = nextSort(*c, "SELECT MAX(sort) FROM launcher_groups");
    if (!next) return tl::unexpected(next.error());
    g.Sort = *next;
  }
  if (auto s = run(*c, "INSERT INTO launcher_groups (name, sort) VALUES (?, ?)", g.Name, g.Sort); !s)
    return tl::unexpected(s.error());
  return c->LastInsertId();
}

Status DeleteLauncherGroup(DB& db, int64_t id) {
  auto c = db.Acquire();
  auto count = sqlite::QueryInt(*c, "SELECT COUNT(*) FROM launcher_groups");
  if (!count) return tl::unexpected(count.error());
  // At least one group has to remain, since the items of a deleted group need somewhere to go.
  if (count->value_or(0) <= 1) return Fail(kKeepOneGroup);
  auto tx = sqlite::Transaction::Begin(*c);
  if (!tx) return tl::unexpected(tx.error());
  // The items move to the first of the remaining groups in display order. With groups 4, 7 and 9
  // in that order, deleting 4 picks 7, and deleting 9 picks 4.
  auto st = c->Prepare("SELECT id FROM launcher_groups WHERE id <> ? ORDER BY sort, id LIMIT 1");
  if (!st) return tl::unexpected(st.error());
  st->BindAll(id);
  auto row = st->Step();
  if (!row) return tl::unexpected(row.error());
  if (!*row) return Fail(kKeepOneGroup);
  const int64_t target = st->Int(0);
  // Moved before the group is deleted and inside the same transaction, so no committed state has
  // items pointing to the removed group. They keep their sort numbers, and equal ones in the
  // target are ordered by id.
  if (auto s = run(*c, "UPDATE launcher_items SET group_id = ? WHERE group_id = ?", target, id); !s) return s;
  if (auto s = run(*c, "DELETE FROM launcher_groups WHERE id = ?", id); !s) return s;
  return tx->Commit();
}

Status ReorderLauncherGroups(DB& db, const std::vector<int64_t>& ids) {
  auto c = db.Acquire();
  auto tx = sqlite::Transaction::Begin(*c);
  if (!tx) return tl::unexpected(tx.error());
  auto st = c->Prepare("UPDATE launcher_groups SET sort = ? WHERE id = ?");
  if (!st) return tl::unexpected(st.error());
  // The list position becomes the sort: ids 7, 3, 5 get 0, 1, 2. Groups not listed keep their old
  // number and may tie with a listed one, so callers should pass the complete order.
  for (size_t pos = 0; pos < ids.size(); ++pos) {
    // SQLite refuses new bindings on a statement that has been stepped but not reset.
    st->Reset();
    st->BindAll(static_cast<int64_t>(pos), ids[pos]);
    if (auto s = st->Run(); !s) return s;
  }
  return tx->Commit();
}

// ---- Items ----

Expected<std::vector<LauncherItem>> ListLauncherItems(DB& db, int64_t groupID) {
  auto c = db.Acquire();
  // A groupID of 0 or less lists the items of all groups, kept together by group. That query has
  // no placeholder, so the bind below must use the matching condition.
  auto st = c->Prepare(groupID <= 0 ? std::string(kItemColumns) + " ORDER BY group_id, sort, id"
                                    : std::string(kItemColumns) + " WHERE group_id = ? ORDER BY sort, id");
  if (!st) return tl::unexpected(st.error());
  if (groupID > 0) st->BindAll(groupID);
  return sqlite::CollectRows(*st, scanItem);
}

Expected<LauncherItem> GetLauncherItem(DB& db, int64_t id) {
  auto c = db.Acquire();
  auto st = c->Prepare(std::string(kItemColumns) + " WHERE id = ?");
  if (!st) return tl::unexpected(st.error());
  st->BindAll(id);
  auto row = st->Step();
  if (!row) return tl::unexpected(row.error());
  // A missing row is an error here, unlike the id 0 of the group lookup; SaveLauncherItem relies
  // on this.
  if (!*row) return Fail(kNoSuchItem);
  return scanItem(*st);
}

Expected<int64_t> SaveLauncherItem(DB& db, LauncherItem item) {
  // The caller's timestamp is always replaced. Title and path are trimmed, while arguments and
  // working directory are stored as given.
  item.UpdatedAt = pellmor::NowStamp();
  item.Title = pellmor::Trim(item.Title);
  item.Path = pellmor::Trim(item.Path);
  item.IconCache = sanitizeIconCache(item.IconCache);
  // An edit of an item that is gone goes nowhere: it must not be reported as saved.
  if (item.ID != 0) {
    if (auto found = GetLauncherItem(db, item.ID); !found) return tl::unexpected(found.error());
  }
  auto c = db.Acquire();
  // The group has to be settled before the sort, because nextSort below counts within that group.
  if (item.GroupID == 0) {
    auto first = EnsureDefaultLauncherGroup(db);
    if (!first) return tl::unexpected(first.error());
    item.GroupID = *first;
  }
  if (item.Title.empty()) item.Title = kUnnamed;
  if (item.ID != 0) {
    if (auto s = run(*c,
                     "UPDATE launcher_items SET group_id = ?, title = ?, path = ?, args = ?, work_dir = ?, "
                     "icon_cache = ?, sort = ?, updated_at = ? WHERE id = ?",
                     item.GroupID, item.Title, item.Path, item.Args, item.WorkDir, item.IconCache, item.Sort,
                     item.UpdatedAt, item.ID);
        !s)
      return tl::unexpected(s.error());
    // SQLite counts matched rows even when their values stay the same, so 0 means the item
    // vanished after the lookup above.
    if (c->Changes() == 0) return Fail(kNoSuchItem);
    return item.ID;
  }
  // Applies to new items only; an edit stores the sort it was given, 0 included. In a group with
  // sorts 0 to 3 the new item gets 4.
  if (item.Sort <= 0) {
    auto next = nextSort(*c, "SELECT MAX(sort) FROM launcher_items WHERE group_id = ?", item.GroupID);
    if (!next) return tl::unexpected(next.error());
    item.Sort = *next;
  }
  if (auto s =
          run(*c,
              "INSERT INTO launcher_items (group_id, title, path, args, work_dir, icon_cache, sort, updated_at) "
              "VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
              item.GroupID, item.Title, item.Path, item.Args, item.WorkDir, item.IconCache, item.Sort, item.UpdatedAt);
      !s)
    return tl::unexpected(s.error());
  return c->LastInsertId();
}

Status DeleteLauncherItem(DB& db, int64_t id) {
  auto c = db.Acquire();
  return run(*c, "DELETE FROM launcher_items WHERE id = ?", id);
}

Status ReorderLauncherItems(DB& db, int64_t groupID, const std::vector<int64_t>& ids) {
  auto c = db.Acquire();
  auto tx = sqlite::Transaction::Begin(*c);
  if (!tx) return tl::unexpected(tx.error());
  // Sets the group as well as the position, so an item dragged in from another group moves with
  // the same call. All listed items share one timestamp.
  auto st = c->Prepare("UPDATE launcher_items SET group_id = ?, sort = ?, updated_at = ? WHERE id = ?");
  if (!st) return tl::unexpected(st.error());
  const std::string now = pellmor::NowStamp();
  for (size_t pos = 0; pos < ids.size(); ++pos) {
    st->Reset();
    st->BindAll(groupID, static_cast<int64_t>(pos), now, ids[pos]);
    if (auto s = st->Run(); !s) return s;
  }
  return tx->Commit();
}

// ---- Preferences ----

LauncherPrefs GetLauncherPrefs(DB& db) {
  LauncherPrefs p;
  auto c = db.Acquire();
  auto st = c->Prepare("SELECT key, value FROM launcher_prefs");
  // Reading never reports an error: a failed prepare returns the defaults, and a failed step below
  // keeps whatever was read up to then.
  if (!st) return p;
  for (;;) {
    auto row = st->Step();
    if (!row || !*row) break;
    const std::string key = st->Text(0);
    const std::string value = st->Text(1);
    auto num = [&](int64_t& field, int64_t lo, int64_t hi) {
      // An unreadable or out-of-range value is ignored, not clamped: a stored iconSize of "200"
      // leaves the default, whereas SaveLauncherPrefs would have turned 200 into 96.
      if (auto v = leadingInt(value); v && *v >= lo && *v <= hi) field = *v;
    };
    auto flag = [&](bool& field) {
      if (auto v = exactBool(value)) field = *v;
    };
    // Paired with INT64_MIN it switches the range check off. Window positions need this, as they
    // can be negative on a screen left of or above the main one.
    constexpr int64_t kAny = INT64_MAX;
    // The limits for iconSize, columns and opacity must match the clamps in SaveLauncherPrefs, or
    // a saved value could be dropped on the next read. Unknown keys are skipped. For roundCorner
    // everything except "0" counts as on, while the other flags accept just "1" and "0".
    if (key == "iconSize")
      num(p.IconSize, 32, 96);
    else if (key == "columns")
      num(p.Columns, 0, 12);
    else if (key == "layoutMode")
      p.LayoutMode = value == "tile" ? "tile" : "row";
    else if (key == "skin")
      p.Skin = NormalizeLauncherSkin(value);
    else if (key == "opacity")
      num(p.Opacity, 55, 100);
    else if (key == "topMost")
      flag(p.TopMost);
    else if (key == "edgeHide")
      flag(p.EdgeHide);
    else if (key == "roundCorner")
      p.RoundCorner = value != "0";
    else if (key == "winX")
      num(p.WinX, INT64_MIN, kAny);
    else if (key == "winY")
      num(p.WinY, INT64_MIN, kAny);
    else if (key == "winW")
      num(p.WinW, INT64_MIN, kAny);
    else if (key == "winH")
      num(p.WinH, INT64_MIN, kAny);
    else if (key == "syncRev")
      num(p.SyncRev, INT64_MIN, kAny);
  }
  return p;
}

Status setLauncherPref(DB& db, const std::string& key, const std::string& value) {
  auto c = db.Acquire();
  auto cur = c->Prepare("SELECT value FROM launcher_prefs WHERE key = ?");
  if (!cur) return tl::unexpected(cur.error());
  cur->BindAll(key);
  auto row = cur->Step();
  if (!row) return tl::unexpected(row.error());
  // An unchanged value causes no write, which matters because SaveLauncherPrefs passes all its
  // keys even when one setting changed. The upsert below needs a unique key column.
  if (*row && cur->Text(0) == value) return {};
  return run(*c,
             "INSERT INTO launcher_prefs (key, value) VALUES (?, ?) "
             "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
             key, value);
}

Status SaveLauncherPrefs(DB& db, LauncherPrefs p) {
  // Window bounds and syncRev are left out on purpose of this table of rows: they have their own
  // writers below, and values in p for them are ignored.
  const std::pair<const char*, std::string> rows[] = {
      {"iconSize", std::to_string(std::clamp<int64_t>(p.IconSize, 32, 96))},
      {"columns", std::to_string(std::clamp<int64_t>(p.Columns, 0, 12))},
      {"layoutMode", p.LayoutMode == "tile" ? "tile" : "row"},
      {"skin", NormalizeLauncherSkin(p.Skin)},
      {"opacity", std::to_string(std::clamp<int64_t>(p.Opacity, 55, 100))},
      {"topMost", boolText(p.TopMost)},
      {"edgeHide", boolText(p.EdgeHide)},
      {"roundCorner", boolText(p.RoundCorner)},
  };
  for (const auto& [key, value] : rows)
    if (auto s = setLauncherPref(db, key, value); !s) return s;
  return {};
}

Status SaveLauncherWindowBounds(DB& db, int64_t x, int64_t y, int64_t width, int64_t height) {
  // Clamped before the comparison below, so a repeated request for 100 x 100 is compared as 280 x
  // 240 and recognised as already stored. The position is not limited.
  width = std::clamp<int64_t>(width, 280, 4000);
  height = std::clamp<int64_t>(height, 240, 3000);
  const LauncherPrefs cur = GetLauncherPrefs(db);
  if (cur.WinX == x && cur.WinY == y && cur.WinW == width && cur.WinH == height) return {};
  const std::pair<const char*, int64_t> rows[] = {{"winX", x}, {"winY", y}, {"winW", width}, {"winH", height}};
  for (const auto& [key, value] : rows)
    if (auto s = setLauncherPref(db, key, std::to_string(value)); !s) return s;
  return {};
}

int64_t BumpLauncherSyncRev(DB& db) {
  // Held across the read and the write, so both steps of the increment use one acquisition. A
  // stored 6 becomes 7.
  auto c = db.Acquire();
  const int64_t next = GetLauncherPrefs(db).SyncRev + 1;
  (void)setLauncherPref(db, "syncRev", std::to_string(next));
  return next;
}

// Goes through the full preference read, so a missing or unreadable row gives the struct's
// default.
int64_t GetLauncherSyncRev(DB& db) { return GetLauncherPrefs(db).SyncRev; }

}  // namespace store

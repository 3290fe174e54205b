/*
 * Runs the launcher's group, item and preference functions against a real store file that SetUp
 * opens anew for each test. The helpers insert rows through the same public functions and hand
 * back ids, which the tests feed into listing, reordering, moving and deleting. Results are
 * checked twice over: through the typed getters and, where the stored text matters, by raw SQL on
 * the shared db_. Raw SQL also plants malformed preferences and failing triggers that the public
 * functions would not produce.
 */
#include "store/launcher.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "unit/store/store_fixture.h"

namespace store {
namespace {

class LauncherTest : public testing::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    Open();
  }
  // "name:sort" of every group in list order.
  std::string groups() {
    auto gs = ListLauncherGroups(*db_);
    EXPECT_TRUE(gs.has_value());
    std::string out;
    for (const auto& g : gs.value_or(std::vector<LauncherGroup>{})) out += g.Name + ":" + std::to_string(g.Sort) + " ";
    return out;
  }
  int64_t group(const std::string& name, int64_t sort) {
    // Id 0 asks for a new row. The sort passed here is kept when positive, while 0 lets the store
    // place the group last.
    auto id = SaveLauncherGroup(*db_, {0, name, sort});
    EXPECT_TRUE(id.has_value());
    return id.value_or(0);
  }
  // A groupID of 0 leaves the choice to the store, which files the item under the default group.
  int64_t item(int64_t groupID, const std::string& title, const std::string& icon = "") {
    LauncherItem i;
    i.GroupID = groupID;
    i.Title = title;
    i.Path = "/usr/bin/true";
    i.IconCache = icon;
    auto id = SaveLauncherItem(*db_, i);
    EXPECT_TRUE(id.has_value()) << (id ? "" : id.error().message);
    return id.value_or(0);
  }
  std::string pref(const std::string& key) {
    return Text("SELECT value FROM launcher_prefs WHERE key = '" + key + "'");
  }
};

TEST_F(LauncherTest, DefaultGroupIsCreatedOnceAndNewGroupsGoLast) {
  EXPECT_EQ(groups(), "默认:0 ");
  EXPECT_EQ(groups(), "默认:0 ");

  // Sorts 5, then 0, then 3: the blank group gets 5 + 1 = 6, and "three" lists ahead of "five"
  // although it was inserted later.
  group("five", 5);
  group("  ", 0);  // blank: "未命名", after the largest sort
  group("three", 3);
  EXPECT_EQ(groups(), "默认:0 three:3 five:5 未命名:6 ");

  // An update takes the sort it is given.
  auto three = FindLauncherGroupIDByName(*db_, " three ");
  ASSERT_TRUE(three.has_value());
  // A nonzero id makes this an update of the same row, so "three" moves from 3 to 9 and no group
  // is added.
  ASSERT_TRUE(SaveLauncherGroup(*db_, {*three, "three", 9}).has_value());
  EXPECT_EQ(groups(), "默认:0 five:5 未命名:6 three:9 ");

  // By name: exact and case-sensitive; a missing name is created last.
  EXPECT_EQ(FindLauncherGroupIDByName(*db_, "Three").value(), 0);
  // Not finding a name is a successful result of 0, not an error.
  EXPECT_EQ(FindLauncherGroupIDByName(*db_, "").value(), 0);
  EXPECT_EQ(EnsureLauncherGroupByName(*db_, "three").value(), *three);
  // The differing case makes a new group, with a larger id and the sort 9 + 1 = 10.
  EXPECT_GT(EnsureLauncherGroupByName(*db_, "Three").value(), *three);
  EXPECT_EQ(groups(), "默认:0 five:5 未命名:6 three:9 Three:10 ");
}

TEST_F(LauncherTest, DeletingAGroupMovesItsItemsAndTheLastGroupStays) {
  const int64_t first = EnsureDefaultLauncherGroup(*db_).value();
  const int64_t other = group("tools", 0);
  item(other, "a");
  item(other, "b");
  // The two items must survive their group: they turn up in the only group left.
  ASSERT_TRUE(DeleteLauncherGroup(*db_, other).has_value());
  auto items = ListLauncherItems(*db_, first);
  ASSERT_TRUE(items.has_value());
  ASSERT_EQ(items->size(), 2u);

  // With one group remaining there is nowhere to move items, so the call fails and leaves group
  // and items as they were.
  auto last = DeleteLauncherGroup(*db_, first);
  ASSERT_FALSE(last.has_value());
  EXPECT_EQ(last.error().message, "至少保留一个分组");
  EXPECT_EQ(groups(), "默认:0 ");
  EXPECT_EQ(Int("SELECT COUNT(*) FROM launcher_items"), 2);
}

TEST_F(LauncherTest, ItemsDefaultsSortsAndReorder) {
  const int64_t first = EnsureDefaultLauncherGroup(*db_).value();
  const int64_t a = item(0, "  ");
  auto got = GetLauncherItem(*db_, a);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->GroupID, first);
  EXPECT_EQ(got->Title, "未命名");
  EXPECT_EQ(got->Sort, 0);
  // Only the length is compared, as the text itself changes from run to run.
  EXPECT_EQ(got->UpdatedAt.size(), 19u);
  EXPECT_EQ(GetLauncherItem(*db_, 999).has_value(), false);

  const int64_t five = group("five", 0);
  const int64_t seven = group("seven", 0);
  // Sorts count within a group: x gets 0 and y gets 1, although the default group already holds an
  // item at 0.
  const int64_t x = item(five, "x");
  const int64_t y = item(five, "y");
  EXPECT_EQ(GetLauncherItem(*db_, y)->Sort, 1);
  // Reordering also moves: both items leave "five" for "seven" and take their list position as
  // sort, y 0 and x 1.
  ASSERT_TRUE(ReorderLauncherItems(*db_, seven, {y, x}).has_value());
  auto moved = ListLauncherItems(*db_, seven).value();
  ASSERT_EQ(moved.size(), 2u);
  EXPECT_EQ(moved[0].ID, y);
  EXPECT_EQ(moved[0].Sort, 0);
  EXPECT_EQ(moved[1].ID, x);
  EXPECT_EQ(moved[1].Sort, 1);
  EXPECT_TRUE(ListLauncherItems(*db_, five)->empty());
  // Group 0 means every group here: one item in the default group plus two in "seven".
  EXPECT_EQ(ListLauncherItems(*db_, 0)->size(), 3u);
  EXPECT_TRUE(ListLauncherItems(*db_, 12345)->empty());

  // Only the listed groups are renumbered, so the default group keeps its 0 and ties with "seven".
  ASSERT_TRUE(ReorderLauncherGroups(*db_, {seven, five}).has_value());
  EXPECT_EQ(groups(), "默认:0 seven:0 five:1 ");  // ties by id

  // Deleting an id that is already gone succeeds, so the second call changes nothing.
  ASSERT_TRUE(DeleteLauncherItem(*db_, x).has_value());
  ASSERT_TRUE(DeleteLauncherItem(*db_, x).has_value());
  EXPECT_EQ(ListLauncherItems(*db_, 0)->size(), 2u);
}

TEST_F(LauncherTest, SavingAnItemThatIsGoneIsRefused) {
  const int64_t kept = item(0, "kept");
  LauncherItem gone;
  // A nonzero id always means update; an id with no row must not turn into an insert.
  gone.ID = kept + 100;
  gone.Title = "ghost";
  auto id = SaveLauncherItem(*db_, gone);
  ASSERT_FALSE(id.has_value());
  EXPECT_EQ(id.error().message, "启动项不存在");
  EXPECT_EQ(Int("SELECT COUNT(*) FROM launcher_items"), 1);
}

TEST_F(LauncherTest, ReorderIsAllOrNothing) {
  const int64_t g = group("g", 0);
  const int64_t a = item(g, "a");
  const int64_t b = item(g, "b");
  // A trigger makes the second update fail: the first must not stay.
  Exec("CREATE TRIGGER no_b BEFORE UPDATE ON launcher_items WHEN OLD.title = 'b' BEGIN SELECT RAISE(ABORT, 'no'); END");
  const int64_t other = group("other", 0);
  // Updates follow the list, so a is moved before b aborts; a still being in g shows the whole
  // call was rolled back.
  EXPECT_FALSE(ReorderLauncherItems(*db_, other, {a, b}).has_value());
  EXPECT_EQ(Int("SELECT group_id FROM launcher_items WHERE title = 'a'"), g);
  Exec(
      "DROP TRIGGER no_b; CREATE TRIGGER no_two BEFORE UPDATE ON launcher_groups WHEN NEW.sort = 1 "
      "BEGIN SELECT RAISE(ABORT, 'no'); END");
  // No default group exists here, so g has sort 0 and "other" 1. The call sets "other" to 0, then
  // aborts on giving g 1; "other" must be back at 1.
  EXPECT_FALSE(ReorderLauncherGroups(*db_, {other, g}).has_value());
  EXPECT_EQ(Int("SELECT sort FROM launcher_groups WHERE name = 'other'"), 1);
}

TEST_F(LauncherTest, IconCacheRule) {
  const std::string png = "data:image/png;base64,iVBORw0KGgo=";
  // Pairs of input and expected result. Surrounding blanks are trimmed, then the whole text must
  // fit; anything else becomes "". The prefix "data:image/png;base64," is 22 characters, so 22 +
  // 524266 = 524288 is still accepted.
  const std::pair<std::string, std::string> cases[] = {
      {"  " + png + "\n", png},
      {"data:image/jpg;base64,AAAA", "data:image/jpg;base64,AAAA"},
      {"data:image/jpeg;base64,AAAA", "data:image/jpeg;base64,AAAA"},
      {"data:image/x-icon;base64,AA==", "data:image/x-icon;base64,AA=="},
      {"data:image/svg+xml;base64,PHN2Zz4=", ""},
      {"data:image/png;base64,", ""},
      {"data:image/png;base64,AA AA", ""},
      {"data:image/png;base64,AA\"onload=x", ""},
      {"DATA:image/png;base64,AAAA", ""},
      {"data:image/pngx;base64,AAAA", ""},
      {"https://example.com/a.png", ""},
      {"data:image/png;base64," + std::string(524288 - 22, 'A'), "data:image/png;base64," + std::string(524266, 'A')},
      {"data:image/png;base64," + std::string(600000, 'A'), ""},
  };
  // The message is cut to 40 characters because two inputs are over half a million long.
  for (const auto& [in, out] : cases) EXPECT_EQ(sanitizeIconCache(in), out) << in.substr(0, 40);
  // Saving applies it.
  const int64_t id = item(0, "svg", "data:image/svg+xml;base64,PHN2Zz4=");
  EXPECT_EQ(GetLauncherItem(*db_, id)->IconCache, "");
}

TEST_F(LauncherTest, SkinNames) {
  // Names are trimmed and lowercased before matching; an unknown or empty one falls back to
  // "blue".
  const std::pair<const char*, const char*> cases[] = {
      {" Teal ", "teal"},   {"DARK", "dark"}, {"gray", "gray"}, {"orange", "orange"},
      {"purple", "purple"}, {"pink", "blue"}, {"", "blue"},     {"blue", "blue"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(NormalizeLauncherSkin(in), out) << in;
}

TEST_F(LauncherTest, PreferencesReadRulesAndClamps) {
  LauncherPrefs d = GetLauncherPrefs(*db_);
  EXPECT_EQ(d.IconSize, 32);
  EXPECT_EQ(d.LayoutMode, "row");
  EXPECT_EQ(d.Skin, "blue");
  EXPECT_EQ(d.Opacity, 100);
  EXPECT_FALSE(d.TopMost);
  EXPECT_TRUE(d.EdgeHide);
  EXPECT_TRUE(d.RoundCorner);

  // Numbers are read from their leading part: "7px" gives 7 and "-40abc" gives -40, while "x60"
  // leaves opacity at 100. Unrecognised words leave the three switches as they read with no row.
  Exec(
      "INSERT INTO launcher_prefs (key, value) VALUES ('iconSize', '20'), ('columns', '7px'), "
      "('opacity', 'x60'), ('topMost', 'yes'), ('edgeHide', 'yes'), ('roundCorner', 'no'), "
      "('layoutMode', 'TILE'), ('skin', ' Dark'), ('winX', '-40abc'), ('winY', '+'), ('syncRev', '+12')");
  LauncherPrefs p = GetLauncherPrefs(*db_);
  EXPECT_EQ(p.IconSize, 32);
  EXPECT_EQ(p.Columns, 7);
  EXPECT_EQ(p.Opacity, 100);
  EXPECT_FALSE(p.TopMost);
  EXPECT_TRUE(p.EdgeHide);
  EXPECT_TRUE(p.RoundCorner);
  EXPECT_EQ(p.LayoutMode, "row");
  EXPECT_EQ(p.Skin, "dark");
  EXPECT_EQ(p.WinX, -40);
  EXPECT_EQ(p.WinY, 0);
  EXPECT_EQ(p.SyncRev, 12);

  LauncherPrefs w;
  w.IconSize = 120;
  w.Columns = -1;
  w.Opacity = 40;
  w.LayoutMode = "grid";
  w.Skin = "Pink";
  w.TopMost = true;
  w.RoundCorner = false;
  w.WinX = 999;  // not this writer's key
  w.SyncRev = 999;
  ASSERT_TRUE(SaveLauncherPrefs(*db_, w).has_value());
  // Saving clamps: 120 comes down to 96, -1 up to 0, and opacity 40 up to 55.
  EXPECT_EQ(pref("iconSize"), "96");
  EXPECT_EQ(pref("columns"), "0");
  EXPECT_EQ(pref("opacity"), "55");
  EXPECT_EQ(pref("layoutMode"), "row");
  EXPECT_EQ(pref("skin"), "blue");
  EXPECT_EQ(pref("topMost"), "1");
  EXPECT_EQ(pref("edgeHide"), "1");
  EXPECT_EQ(pref("roundCorner"), "0");
  // The odd text is still there unparsed, which proves the row was not rewritten.
  EXPECT_EQ(pref("winX"), "-40abc");
  EXPECT_EQ(pref("syncRev"), "+12");
}

TEST_F(LauncherTest, WindowBoundsAndSyncRevision) {
  ASSERT_TRUE(SaveLauncherWindowBounds(*db_, 10, 20, 100, 5000).has_value());
  LauncherPrefs p = GetLauncherPrefs(*db_);
  EXPECT_EQ(p.WinX, 10);
  EXPECT_EQ(p.WinY, 20);
  EXPECT_EQ(p.WinW, 280);
  EXPECT_EQ(p.WinH, 3000);
  // The repeat passes 100 and 5000 while 280 and 3000 are stored, so the comparison has to happen
  // after clamping for nothing to be written.
  const int64_t before = db_->TotalChanges();
  ASSERT_TRUE(SaveLauncherWindowBounds(*db_, 10, 20, 100, 5000).has_value());
  EXPECT_EQ(db_->TotalChanges(), before);
  EXPECT_EQ(pref("iconSize"), "<none>");

  EXPECT_EQ(GetLauncherSyncRev(*db_), 0);
  // The bump returns the new revision; a missing row counts as 0.
  EXPECT_EQ(BumpLauncherSyncRev(*db_), 1);
  EXPECT_EQ(BumpLauncherSyncRev(*db_), 2);
  EXPECT_EQ(GetLauncherSyncRev(*db_), 2);
}

}  // namespace
}  // namespace store

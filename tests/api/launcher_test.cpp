// Launcher data through the bridge of the running binary: every change announces itself (sync
// revision, "launcher:changed"), a failed one does not, and the lock stands in front of all.
#include "api/harness.h"

namespace apitest {
namespace {

TEST(Launcher, ChangesBumpTheRevisionAndTellThePage) {
  Sandbox box;
  Process p(box);
  EventStream events(p);

  json groups = p.Ok("ListLauncherGroups");
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0]["name"], "默认");
  const int64_t rev = p.Ok("GetLauncherSyncRev").get<int64_t>();

  int64_t g = p.Ok("SaveLauncherGroup", {{{"id", 0}, {"name", " 工具 "}, {"sort", 0}}}).get<int64_t>();
  int64_t item =
      p.Ok("SaveLauncherItem", {{{"id", 0}, {"groupId", g}, {"title", ""}, {"path", "/bin/ls"}}}).get<int64_t>();
  ASSERT_TRUE(p.Ok("SaveLauncherPrefs", {{{"iconSize", 120}, {"skin", " Teal"}}}).is_null());
  EXPECT_EQ(p.Ok("GetLauncherSyncRev").get<int64_t>(), rev + 3);
  EXPECT_TRUE(events.Next("launcher:changed").has_value());

  json items = p.Ok("ListLauncherItems", {g});
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0]["id"], item);
  EXPECT_EQ(items[0]["title"], "ls");  // suggested from the path
  json prefs = p.Ok("GetLauncherPrefs");
  EXPECT_EQ(prefs["iconSize"], 96);
  EXPECT_EQ(prefs["skin"], "teal");
  EXPECT_EQ(prefs["roundCorner"], true);

  // A refused change is no change.
  ASSERT_TRUE(p.Ok("DeleteLauncherGroup", {g}).is_null());
  EXPECT_EQ(p.Err("DeleteLauncherGroup", {groups[0]["id"]}), "至少保留一个分组");
  EXPECT_EQ(p.Ok("GetLauncherSyncRev").get<int64_t>(), rev + 4);
}

TEST(Launcher, LockedProgramRefusesLauncherMethods) {
  Sandbox box;
  Process p(box);
  json settings = p.Ok("GetSettings");
  settings["appPassword"] = "lock-me-1";
  ASSERT_TRUE(p.Ok("SaveSettings", {settings}).is_null());
  ASSERT_TRUE(p.Ok("Lock").is_null());

  EXPECT_EQ(p.Err("ListLauncherGroups"), kLocked);
  EXPECT_EQ(p.Err("SaveLauncherItem", {{{"id", 0}, {"title", "x"}}}), kLocked);
  EXPECT_EQ(p.Err("GetLauncherPrefs"), kLocked);
  EXPECT_EQ(p.Err("ReorderLauncherItems", {1, json::array({1, 2})}), kLocked);
  ASSERT_TRUE(p.Ok("Unlock", {"lock-me-1"}).is_null());
  EXPECT_EQ(p.Ok("GetLauncherSyncRev"), 0);
}

}  // namespace
}  // namespace apitest

// Re-extracting launcher icons through the bridge of the running binary: a program file written by
// the test gives its icon, a deleted one clears it, and only real changes are announced.
#include <cstdlib>

#include "api/harness.h"
#include "unit/launcher/icon_fixtures.h"

namespace apitest {
namespace {

using namespace launcher::testing;

void WriteBytes(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

TEST(LauncherIcons, RefreshExtractsClearsAndAnnouncesOnlyChanges) {
  Sandbox box;
  // The program finds themed icons nowhere but in the sandbox.
  struct DataDirs {
    explicit DataDirs(const fs::path& dir) { ::setenv("XDG_DATA_DIRS", dir.c_str(), 1); }
    ~DataDirs() { ::unsetenv("XDG_DATA_DIRS"); }
  } dataDirs(box.Dir() / "share");
  Process p(box);
  EventStream events(p);
  fs::create_directories(box.Dir() / "tools");
  fs::path tool = box.Dir() / "tools/tool.exe", gone = box.Dir() / "tools/gone.exe";

  int64_t g = p.Ok("SaveLauncherGroup", {{{"id", 0}, {"name", "图标"}, {"sort", 0}}}).get<int64_t>();
  auto add = [&](const fs::path& path) {
    return p.Ok("SaveLauncherItem", {{{"id", 0}, {"groupId", g}, {"title", "t"}, {"path", path.string()}}})
        .get<int64_t>();
  };
  // Saved before the files exist, so they start without icons.
  int64_t a = add(tool), b = add(gone);
  std::string exe = PEWithIcons({{{48, IconDIB(Canvas(48, 48, {220, 20, 20, 255}))}}});
  WriteBytes(tool, exe);
  WriteBytes(gone, exe);
  int64_t rev = p.Ok("GetLauncherSyncRev").get<int64_t>();

  ASSERT_TRUE(p.Ok("RefreshLauncherItemIcon", {a}).is_null());
  EXPECT_EQ(p.Ok("GetLauncherSyncRev").get<int64_t>(), rev + 1);
  ASSERT_TRUE(events.Next("launcher:changed").has_value());
  json items = p.Ok("ListLauncherItems", {g});
  ASSERT_EQ(items.size(), 2u);
  std::string icon = items[0]["iconCache"];
  EXPECT_EQ(icon.rfind("data:image/png;base64,", 0), 0u);

  // b gains the icon; after its file goes, a second refresh clears it (its sibling tool.exe lends
  // it nothing) and counts only that item.
  EXPECT_EQ(p.Ok("RefreshLauncherGroupIcons", {g}).get<int64_t>(), 1);
  fs::remove(gone);
  EXPECT_EQ(p.Ok("RefreshLauncherGroupIcons", {0}).get<int64_t>(), 1);
  items = p.Ok("ListLauncherItems", {g});
  EXPECT_EQ(items[0]["iconCache"], icon);
  EXPECT_EQ(items[1]["iconCache"], "");
  EXPECT_EQ(p.Ok("GetLauncherSyncRev").get<int64_t>(), rev + 3);
  EXPECT_EQ(p.Ok("RefreshLauncherGroupIcons", {g}).get<int64_t>(), 0);
  EXPECT_EQ(p.Ok("GetLauncherSyncRev").get<int64_t>(), rev + 3);

  EXPECT_EQ(p.Err("RefreshLauncherItemIcon", {b + 100}), "启动项不存在");
}

TEST(LauncherIcons, SnapshotWriteFillsScriptsWithTheirHostsIcon) {
  Sandbox box;
  struct Env {
    explicit Env(const fs::path& dir) {
      ::setenv("XDG_DATA_DIRS", (dir / "share").c_str(), 1);
      ::setenv("SystemRoot", (dir / "windows").c_str(), 1);
    }
    ~Env() {
      ::unsetenv("XDG_DATA_DIRS");
      ::unsetenv("SystemRoot");
    }
  } env(box.Dir());
  Process p(box);
  fs::path script = box.Dir() / "run.bat";
  WriteBytes(script, "@echo off\r\n");
  int64_t id = p.Ok("SaveLauncherItem", {{{"id", 0}, {"title", "run"}, {"path", script.string()}}}).get<int64_t>();
  json items = p.Ok("ListLauncherItems", {0});
  ASSERT_EQ(items.size(), 1u);
  ASSERT_EQ(items[0]["iconCache"], "");

  fs::create_directories(box.Dir() / "windows/system32");
  WriteBytes(box.Dir() / "windows/system32/cmd.exe",
             PEWithIcons({{{48, IconDIB(Canvas(48, 48, {20, 20, 220, 255}))}}}));
  int64_t rev = p.Ok("GetLauncherSyncRev").get<int64_t>();
  // Any change rewrites the snapshot with the script step.
  ASSERT_TRUE(p.Ok("SaveLauncherPrefs", {{{"iconSize", 48}}}).is_null());
  items = p.Ok("ListLauncherItems", {0});
  EXPECT_EQ(items[0]["id"], id);
  EXPECT_EQ(items[0]["iconCache"].get<std::string>().rfind("data:image/png;base64,", 0), 0u);
  EXPECT_EQ(p.Ok("GetLauncherSyncRev").get<int64_t>(), rev + 1);
}

}  // namespace
}  // namespace apitest

// The main process and the launcher process side by side, over their bridges: a change in the main
// process reaches the launcher through the snapshot file and the sync event, the launcher follows
// the main process out, and a launcher started alone brings up a main process in the tray.
#include <signal.h>

#include "api/harness.h"
#include "platform/cache_folder.h"

namespace apitest {
namespace {

using Clock = std::chrono::steady_clock;

std::string Key(const Sandbox& box) { return platform::InstanceKeyFor(fs::canonical(box.Dir()).string()); }

// The bridge file of a role once it names a live process, or nothing after the wait.
std::optional<json> BridgeFile(const Sandbox& box, const std::string& role, std::chrono::milliseconds wait) {
  fs::path path = box.CacheDir() / ("bridge-" + Key(box) + "-" + role + ".json");
  for (auto until = Clock::now() + wait; Clock::now() < until;
       std::this_thread::sleep_for(std::chrono::milliseconds(40))) {
    auto j = json::parse(ReadAll(path), nullptr, false);
    if (j.is_object() && j.contains("pid") && ::kill(j["pid"].get<int>(), 0) == 0) return j;
  }
  return std::nullopt;
}

bool GoneWithin(pid_t pid, std::chrono::milliseconds wait) {
  for (auto until = Clock::now() + wait; Clock::now() < until;
       std::this_thread::sleep_for(std::chrono::milliseconds(20)))
    if (!Running(pid)) return true;
  return false;
}

// Calls a method of a process known only by its bridge file.
json CallByFile(const json& bridge, const std::string& method) {
  std::string url = bridge["url"].get<std::string>();
  int port = std::stoi(url.substr(url.rfind(':') + 1));
  httplib::Client c("127.0.0.1", port);
  json body{{"method", method}, {"args", json::array()}};
  auto res =
      c.Post("/api/call", {{"X-Pellmor-Token", bridge["token"].get<std::string>()}}, body.dump(), "application/json");
  return res && res->status == 200 ? json::parse(res->body) : json::object();
}

TEST(LauncherSync, MainChangeReachesTheLauncherAndTheLauncherFollowsMainOut) {
  Sandbox box;
  Process main(box);
  Process light(box, {"--launcher"}, "launcher-token-0123456789abcdef");
  EventStream events(light);

  const int64_t rev = main.Ok("GetLauncherSyncRev").get<int64_t>();
  // The save itself looks for the item's icon first; the promise is about what follows it.
  int64_t id =
      main.Ok("SaveLauncherItem", {{{"id", 0}, {"title", "编辑器 <&>"}, {"path", "/bin/true"}}}).get<int64_t>();
  auto saved = Clock::now();
  ASSERT_TRUE(events.Next("launcher:changed", std::chrono::seconds(2)).has_value());
  EXPECT_LT(Clock::now() - saved, std::chrono::seconds(1));

  EXPECT_EQ(main.Ok("GetLauncherSyncRev").get<int64_t>(), rev + 1);
  const fs::path snapshot = box.CacheDir() / ("launcher-" + Key(box) + ".json");
  json file = json::parse(ReadAll(snapshot));
  EXPECT_EQ(file["rev"], rev + 1);
  EXPECT_EQ(light.Ok("GetLauncherSyncRev").get<int64_t>(), rev + 1);

  auto listed = [&] {
    json items = light.Ok("ListLauncherItems", {0});
    for (auto& i : items)
      if (i["id"] == id) return i;
    return json();
  };
  json item = listed();
  ASSERT_TRUE(item.is_object()) << light.Ok("ListLauncherItems", {0}).dump();
  EXPECT_EQ(item["title"], "编辑器 <&>");
  EXPECT_EQ(item["updatedAt"], "");

  // Another writer left half a file: the launcher keeps what it read last.
  std::string bytes = ReadAll(snapshot);
  std::ofstream(snapshot, std::ios::binary | std::ios::trunc) << bytes.substr(0, bytes.size() / 2);
  EXPECT_TRUE(listed().is_object());
  EXPECT_EQ(light.Ok("GetLauncherSyncRev").get<int64_t>(), rev + 1);

  ASSERT_EQ(main.Quit(), 0);
  auto quit = Clock::now();
  EXPECT_EQ(light.Wait(std::chrono::seconds(5)), 0);
  EXPECT_LT(Clock::now() - quit, std::chrono::seconds(1));
}

TEST(LauncherSync, LauncherAloneStartsMainInTheTray) {
  Sandbox box;
  Process light(box, {"--launcher"}, "launcher-token-0123456789abcdef");
  auto bridge = BridgeFile(box, "main", std::chrono::seconds(5));
  ASSERT_TRUE(bridge.has_value()) << box.DiagLog();
  // The sandbox ends it with the test.
  const pid_t mainPid = (*bridge)["pid"].get<int>();
  std::string cmdline = ReadAll("/proc/" + std::to_string(mainPid) + "/cmdline");
  EXPECT_NE(cmdline.find(std::string("--tray") + '\0'), std::string::npos);
  // It hides itself to the tray shortly after start-up.
  json hidden = json::object();
  for (int i = 0; i < 100 && hidden.value("result", false) != true; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    hidden = CallByFile(*bridge, "IsHidden");
  }
  EXPECT_EQ(hidden.value("result", false), true);

  ASSERT_EQ(::kill(mainPid, SIGTERM), 0);
  EXPECT_EQ(light.Wait(std::chrono::seconds(5)), 0);
}

TEST(LauncherSync, OpenLightLauncherStartsOnceThenReveals) {
  Sandbox box;
  Process main(box);
  ASSERT_TRUE(main.Ok("OpenLightLauncher").is_null());
  auto bridge = BridgeFile(box, "launcher", std::chrono::seconds(5));
  ASSERT_TRUE(bridge.has_value()) << box.DiagLog();
  const pid_t lightPid = (*bridge)["pid"].get<int>();
  EXPECT_EQ(CallByFile(*bridge, "AppMode").value("result", ""), "launcher");

  ASSERT_TRUE(main.Ok("OpenLightLauncher").is_null());
  bool reused = false;
  for (int i = 0; i < 100 && !reused; ++i, std::this_thread::sleep_for(std::chrono::milliseconds(20)))
    reused = box.DiagLog().find("OpenLightLauncher reuse") != std::string::npos;
  EXPECT_TRUE(reused);
  auto again = BridgeFile(box, "launcher", std::chrono::seconds(1));
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ((*again)["pid"], (*bridge)["pid"]);

  ASSERT_EQ(main.Quit(), 0);
  EXPECT_TRUE(GoneWithin(lightPid, std::chrono::seconds(3)));
}

}  // namespace
}  // namespace apitest

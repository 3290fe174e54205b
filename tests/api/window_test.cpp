// The page's window operations over the bridge in a mode without a window: they answer, refuse
// bad values, and never act on anything outside the program.
#include "api/harness.h"

namespace apitest {
namespace {

TEST(WindowMethods, WithoutWindowAnswerAndKeepSize) {
  Sandbox box;
  Process p(box);
  EXPECT_EQ(p.Ok("ShellWindowSize"), (json{{"w", 1180}, {"h", 760}}));
  for (const char* m : {"ShellWindowShow", "ShellWindowHide", "ShellWindowUnminimise"}) p.Ok(m);
  p.Ok("ShellSetAlwaysOnTop", json::array({true}));
  p.Ok("ShellWindowSetSize", json::array({1000, 700}));
  p.Ok("ShellWindowSetPosition", json::array({10, 20}));
  EXPECT_EQ(p.Ok("ShellWindowSize"), (json{{"w", 1000}, {"h", 700}}));
  EXPECT_EQ(p.Ok("ShellWindowPosition"), (json{{"x", 10}, {"y", 20}}));
  p.Ok("ShellSetBackgroundColour", json::array({245, 247, 250, 255}));
  EXPECT_FALSE(p.Ok("IsHidden").get<bool>());
}

TEST(WindowMethods, RefuseBadValues) {
  Sandbox box;
  Process p(box);
  struct Case {
    const char* method;
    json args;
    const char* error;
  } cases[] = {
      {"ShellWindowSetSize", {0, 600}, "窗口尺寸无效"},
      {"ShellWindowSetSize", {800, -1}, "窗口尺寸无效"},
      {"ShellWindowSetSize", {100000, 600}, "窗口尺寸无效"},
      {"ShellSetBackgroundColour", {256, 0, 0, 0}, "颜色值无效"},
      {"ShellSetBackgroundColour", {0, 0, 0, -1}, "颜色值无效"},
      {"ShellOpenURL", {"  "}, "空链接"},
      {"ShellOpenURL", {"file:///etc/passwd"}, "只能打开 http 或 https 链接"},
      {"ShellOpenURL", {"/usr/bin/xterm"}, "只能打开 http 或 https 链接"},
      {"ShellOpenURL", {"javascript:alert(1)"}, "只能打开 http 或 https 链接"},
      {"ShellOpenURL", {"http://"}, "只能打开 http 或 https 链接"},
  };
  for (const auto& c : cases) EXPECT_EQ(p.Err(c.method, c.args), c.error) << c.method << " " << c.args.dump();
  EXPECT_EQ(p.Ok("ShellWindowSize"), (json{{"w", 1180}, {"h", 760}}));
}

TEST(WindowMethods, ReloadReachesThePage) {
  Sandbox box;
  Process p(box);
  EventStream events(p);
  p.Ok("ShellReload");
  EXPECT_TRUE(events.Next("shell:reload").has_value());
}

TEST(WindowMethods, QuitFromThePageAsksFirst) {
  Sandbox box;
  Process p(box);
  EventStream events(p);
  // Without a password the close is the user's choice: the page is asked, the process stays.
  p.Ok("ShellQuit");
  EXPECT_TRUE(events.Next("app:close-request").has_value());
  EXPECT_EQ(p.Ok("AppMode"), "main");
  EXPECT_EQ(p.Quit(), 0);
}

}  // namespace
}  // namespace apitest

// Session reuse on an X desktop: a second Connect of a remote-desktop record whose client still
// shows a window brings that window forward instead of starting another client, also in the
// browser back end. No remote-desktop server can run here: the client is a script of the test
// that becomes a stand-in window carrying its own process id.
#include <signal.h>

#include "api/desktop.h"
#include "api/fake_programs.h"
#include "api/harness.h"

namespace apitest {
namespace {

using namespace std::chrono_literals;

TEST(RemoteReuse, SecondConnectBringsTheOpenClientForward) {
  if (!Desktop::Installed()) GTEST_SKIP() << "Xvfb or openbox is not installed";
  Desktop desktop;
  ASSERT_TRUE(desktop.Ready()) << "the X desktop (Xvfb with openbox) did not come up";
  Sandbox box;
  const fs::path bin = box.Dir() / "bin", starts = box.Dir() / "starts";
  const std::string title = "FreeRDP: 10.0.0.7";
  // Counts its start, then becomes the window (exec keeps the process id).
  writeScript(bin / "xfreerdp",
              "echo started >> '" + starts.string() + "'\nexec '" X11_STAND_IN "' '" + title + "' 200 150 800 600\n");
  // The browser back end opens its page through the desktop; no page is needed here.
  writeScript(bin / "xdg-open", "exit 0\n");
  const char* path = std::getenv("PATH");
  Process p(box, {}, "",
            {{"PELLMOR_SHELL", "browser"},
             {"DISPLAY", desktop.Name()},
             {"HOME", (box.Dir() / "home").string()},
             {"PATH", bin.string() + ":" + (path ? path : "/usr/bin:/bin")}});
  json rec{{"id", 0},
           {"name", "desk"},
           {"type", "rdp"},
           {"host", "10.0.0.7"},
           {"port", 0},
           {"username", "root"},
           {"password", ""},
           {"groupName", "默认"},
           {"rdpMode", "fullscreen"}};
  const int64_t id = p.Ok("SaveConnection", {rec});
  json settings = p.Ok("GetSettings");
  settings["rdpLaunchMode"] = "file";
  p.Ok("SaveSettings", {settings});

  auto x = platform::X11Desktop::Open();
  ASSERT_TRUE(x);
  auto window = [&](bool shown) {
    std::optional<platform::TopLevelWindow> w;
    for (int i = 0; i < 1000; ++i, std::this_thread::sleep_for(20ms)) {
      w = x->FindByTitle(title);
      if (shown == (w && w->viewable)) break;
    }
    return w;
  };

  EXPECT_EQ(p.Ok("Connect", {id}), "已启动系统远程桌面（RDP/fullscreen）: 10.0.0.7");
  auto w = window(true);
  ASSERT_TRUE(w && w->viewable) << "the stand-in client showed no window";
  // Minimised, so bringing it forward shows.
  ASSERT_EQ(desktop.Run({"xdotool", "windowminimize", std::to_string(w->id)}), 0);
  auto hidden = window(false);
  ASSERT_FALSE(hidden && hidden->viewable);
  EXPECT_EQ(p.Ok("Connect", {id}), "会话已打开");
  auto shown = window(true);
  EXPECT_TRUE(shown && shown->viewable);
  bool active = false;
  for (int i = 0; i < 100 && !active; ++i, std::this_thread::sleep_for(50ms)) active = x->ActiveWindow() == w->id;
  EXPECT_TRUE(active);
  EXPECT_EQ(lines(slurp(starts)).size(), 1u);

  // The client is gone: the next Connect starts a new one.
  ::kill(w->pid, SIGTERM);
  auto gone = window(false);
  ASSERT_FALSE(gone && gone->viewable);
  EXPECT_EQ(p.Ok("Connect", {id}), "已启动系统远程桌面（RDP/fullscreen）: 10.0.0.7");
  auto again = window(true);
  ASSERT_TRUE(again && again->viewable);
  EXPECT_NE(again->pid, w->pid);
  EXPECT_EQ(lines(slurp(starts)).size(), 2u);
  ::kill(again->pid, SIGTERM);
  EXPECT_EQ(p.Quit(), 0);
}

}  // namespace
}  // namespace apitest

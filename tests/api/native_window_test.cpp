// The native window on a private X display with a real window manager: what it looks like in
// every theme (screenshots kept under the build folder), a second start raising it, a locked
// window that is closed or minimised going to the tray instead, a window without a tray item
// minimised where it would go to the tray, the toolkit's back end kept from the programs it
// starts, and the page's local storage kept from one start to the next.
#include <netinet/in.h>
#include <sys/socket.h>

#include "api/desktop.h"
#include "api/harness.h"
#include "platform/x11_windows.h"

namespace apitest {
namespace {

using namespace std::chrono_literals;

class NativeWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!Desktop::Installed()) GTEST_SKIP() << "Xvfb or openbox is not installed";
    ASSERT_TRUE(desktop_.Ready()) << "the X desktop (Xvfb with openbox) did not come up";
  }

  std::unique_ptr<Process> Start() {
    return std::make_unique<Process>(
        box_, std::vector<std::string>{}, "",
        std::vector<std::pair<std::string, std::string>>{{"PELLMOR_SHELL", "native"}, {"DISPLAY", desktop_.Name()}});
  }

  // The main window once it is on screen (viewable) or, with viewable false, once it is not.
  std::optional<platform::TopLevelWindow> MainWindow(bool viewable = true, std::chrono::milliseconds wait = 60s) {
    auto until = std::chrono::steady_clock::now() + wait;
    auto x = platform::X11Desktop::Open();
    while (x && std::chrono::steady_clock::now() < until) {
      auto w = x->FindByTitle("Pellmor");
      if (viewable ? (w && w->viewable) : (!w || !w->viewable)) return w ? w : platform::TopLevelWindow{};
      std::this_thread::sleep_for(50ms);
    }
    return std::nullopt;
  }

  static bool Hidden(Process& p, std::chrono::milliseconds wait) {
    auto until = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < until) {
      if (p.Ok("IsHidden").get<bool>()) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }

  // A property of the window as xprop prints it (_NET_WM_STATE unless named).
  std::string WindowProperty(unsigned long id, const std::string& property = "_NET_WM_STATE") const {
    std::string cmd =
        "xprop -display " + desktop_.Name() + " -id " + std::to_string(id) + " " + property + " 2>/dev/null";
    std::string out;
    if (FILE* f = ::popen(cmd.c_str(), "r")) {
      char buf[512];
      while (std::fgets(buf, sizeof buf, f)) out += buf;
      ::pclose(f);
    }
    return out;
  }

  // The colour at (dx, dy) of the window's client area, once the page has drawn its controls.
  std::string PageColour(unsigned long id, long dx, long dy) {
    auto g = platform::X11Desktop::Open()->Geometry(id);
    if (!g) return "";
    fs::path png = box_.Dir() / "page.png";
    for (int i = 0; i < 60; ++i, std::this_thread::sleep_for(1s))
      if (desktop_.Screenshot(png) && Desktop::Colours(png) >= 1000) break;
    return Desktop::PixelAt(png, g->Left + dx, g->Top + dy);
  }

  // Waits until the colour at (dx, dy) is `want` (or, with differ, anything else); the last seen.
  std::string AwaitColour(unsigned long id, long dx, long dy, const std::string& want, bool differ) {
    std::string seen;
    for (int i = 0; i < 30; ++i, std::this_thread::sleep_for(500ms)) {
      seen = PageColour(id, dx, dy);
      if (!seen.empty() && (seen == want) != differ) break;
    }
    return seen;
  }

  Desktop desktop_;
  Sandbox box_;
};

TEST_F(NativeWindow, MainWindowInEveryTheme) {
  auto p = Start();
  auto w = MainWindow();
  ASSERT_TRUE(w.has_value());
  auto x = platform::X11Desktop::Open();
  auto g = x->Geometry(w->id);
  ASSERT_TRUE(g.has_value());
  EXPECT_EQ(g->Width, 1180);
  EXPECT_EQ(g->Height, 760);
  EXPECT_EQ(w->pid, p->Pid());
  // The menu entry's StartupWMClass names this class.
  EXPECT_EQ(WindowProperty(w->id, "WM_CLASS"), "WM_CLASS(STRING) = \"pellmor\", \"Pellmor\"\n");
  for (const char* theme : {"light", "dark", "modern", "modern-dark"}) {
    p->Ok("SaveSettings", json::array({SettingsWith({{"theme", theme}})}));
    p->Ok("ShellReload");
    // Kept beside the binary under test (the build folder) for people to look at. Taken once
    // the page has drawn its controls, which takes a while on a busy machine.
    fs::path png =
        fs::path(PELLMOR_BINARY).parent_path() / "test-artifacts" / (std::string("main-window-") + theme + ".png");
    std::this_thread::sleep_for(2s);
    long colours = 0;
    for (int i = 0; i < 60 && colours < 1000; ++i, std::this_thread::sleep_for(1s))
      colours = desktop_.Screenshot(png) ? Desktop::Colours(png) : 0;
    EXPECT_GE(colours, 1000) << png << " shows no page";
    // The page applies the theme and fills its figures just after its first draw.
    std::this_thread::sleep_for(3s);
    EXPECT_TRUE(desktop_.Screenshot(png));
  }
  EXPECT_EQ(p->Quit(), 0);
}

TEST_F(NativeWindow, StartedProgramsDoNotInheritTheToolkitBackend) {
  // Our toolkit is held to X11; a program started from the window chooses its own.
  const fs::path out = box_.Dir() / "env.txt";
  const fs::path probe = box_.Dir() / "probe.sh";
  std::ofstream(probe) << "#!/bin/sh\nenv > '" << out.string() << ".tmp'\nmv '" << out.string() << ".tmp' '"
                       << out.string() << "'\n";
  fs::permissions(probe, fs::perms::owner_all);
  auto p = Start();
  ASSERT_TRUE(MainWindow().has_value());
  int64_t id = p->Ok("SaveLauncherItem", {{{"id", 0}, {"title", "probe"}, {"path", probe.string()}}}).get<int64_t>();
  ASSERT_TRUE(p->Ok("LaunchLauncherItem", {id, false}).is_null());
  for (int i = 0; i < 400 && !fs::exists(out); ++i) std::this_thread::sleep_for(25ms);
  std::ifstream in(out);
  const std::string env = "\n" + std::string((std::istreambuf_iterator<char>(in)), {});
  ASSERT_NE(env.find("\nDISPLAY="), std::string::npos) << env;
  EXPECT_EQ(env.find("GDK_BACKEND="), std::string::npos);
}

TEST_F(NativeWindow, SecondStartRaisesTheFirstWindow) {
  auto p = Start();
  ASSERT_TRUE(MainWindow().has_value());
  p->Ok("HideToTray");
  ASSERT_TRUE(MainWindow(false).has_value());
  EXPECT_EQ(RunToEnd(box_), 0);
  auto w = MainWindow();
  ASSERT_TRUE(w.has_value());
  EXPECT_FALSE(p->Ok("IsHidden").get<bool>());
  auto x = platform::X11Desktop::Open();
  bool active = false;
  for (int i = 0; i < 100 && !active; ++i, std::this_thread::sleep_for(50ms)) active = x->ActiveWindow() == w->id;
  EXPECT_TRUE(active);
}

// No session bus here, so no tray host holds the item: hiding would leave nothing to bring the
// window back, so every way to the tray minimises instead, and the close question leaves the
// tray out.
TEST_F(NativeWindow, WithoutATrayItemTheWindowIsMinimisedNeverHidden) {
  auto p = Start();
  auto w = MainWindow();
  ASSERT_TRUE(w.has_value());
  EventStream events(*p);
  auto minimised = [&] {
    for (int i = 0; i < 100; ++i, std::this_thread::sleep_for(50ms))
      if (WindowProperty(w->id).find("_NET_WM_STATE_HIDDEN") != std::string::npos) return true;
    return false;
  };
  auto restore = [&] {
    std::this_thread::sleep_for(1s);  // past the show debounce
    auto shows = [&] {
      const std::string log = box_.DiagLog();
      size_t n = 0;
      for (size_t at = log.find("recover begin"); at != std::string::npos; at = log.find("recover begin", at + 1)) ++n;
      return n;
    };
    const size_t before = shows();
    p->Ok("ShowWindow");
    ASSERT_TRUE(MainWindow().has_value());
    // The show is repeated once in the background; a close before that would be undone by it.
    for (int i = 0; i < 100 && shows() == before; ++i) std::this_thread::sleep_for(50ms);
  };
  auto x = platform::X11Desktop::Open();
  x->Close(w->id);
  x->Sync();
  auto asked = events.Next("app:close-request");
  ASSERT_TRUE(asked.has_value());
  EXPECT_EQ(*asked, json::array({{{"tray", false}}}));

  p->Ok("HideToTray");
  EXPECT_TRUE(minimised());
  EXPECT_FALSE(p->Ok("IsHidden").get<bool>());
  restore();

  // Locked: closing and the idle lock with "minimise to tray" minimise too, and a minimised
  // locked window stays where it is.
  p->Ok("SaveSettings", json::array({SettingsWith({{"appPassword", "pw-tray"}, {"lockMinimizeTray", true}})}));
  p->Ok("LockAndMaybeTray");
  ASSERT_TRUE(p->Ok("NeedUnlock").get<bool>());
  EXPECT_TRUE(minimised());
  restore();
  x->Close(w->id);
  x->Sync();
  EXPECT_TRUE(minimised());
  EXPECT_FALSE(Hidden(*p, 2s));
  EXPECT_EQ(p->Ok("AppMode"), "main");
  EXPECT_NE(box_.DiagLog().find("no tray item, minimised"), std::string::npos);
}

TEST_F(NativeWindow, LauncherWindowStaysOffTheTaskBarAndTheMainWindowDoesNot) {
  auto p = Start();
  auto main = MainWindow();
  ASSERT_TRUE(main.has_value());
  Process launcher(box_, {"--launcher"}, "launcher-token-0123456789abcdef",
                   {{"PELLMOR_SHELL", "native"}, {"DISPLAY", desktop_.Name()}});
  auto x = platform::X11Desktop::Open();
  std::string state;
  auto until = std::chrono::steady_clock::now() + 60s;
  while (std::chrono::steady_clock::now() < until && state.find("_NET_WM_STATE_SKIP_TASKBAR") == std::string::npos) {
    auto w = x->FindByTitle("Pellmor · 启动器");
    if (w) state = WindowProperty(w->id);
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_NE(state.find("_NET_WM_STATE_SKIP_TASKBAR"), std::string::npos) << state;
  EXPECT_NE(state.find("_NET_WM_STATE_SKIP_PAGER"), std::string::npos) << state;
  EXPECT_EQ(WindowProperty(main->id).find("_NET_WM_STATE_SKIP_TASKBAR"), std::string::npos);
  EXPECT_EQ(launcher.Quit(), 0);
}

// The page comes from the same port at every start, so its origin and with it what it keeps in
// local storage stay: the sidebar hidden with the page's own Ctrl+B is hidden again after a
// restart. The view's data folder is private.
TEST_F(NativeWindow, PageKeepsItsLocalStorageAcrossStarts) {
  // Below the sidebar's entries, just right of the hidden sidebar's edge (60 px): the page's grey
  // margin when it is hidden, the sidebar's own white when it is shown.
  constexpr long kX = 66, kY = 560;
  int port = 0;
  std::string shown, hidden;
  {
    auto p = Start();
    port = p->Port();
    auto w = MainWindow();
    ASSERT_TRUE(w.has_value());
    shown = PageColour(w->id, kX, kY);
    ASSERT_FALSE(shown.empty());
    auto g = platform::X11Desktop::Open()->Geometry(w->id);
    ASSERT_TRUE(g.has_value());
    // The view title takes the focus without starting anything; then the page's shortcut.
    ASSERT_EQ(desktop_.Run(
                  {"xdotool", "mousemove", std::to_string(g->Left + 300), std::to_string(g->Top + 22), "click", "1"}),
              0);
    ASSERT_EQ(desktop_.Run({"xdotool", "key", "ctrl+b"}), 0);
    hidden = AwaitColour(w->id, kX, kY, shown, true);
    ASSERT_NE(hidden, shown) << "Ctrl+B did not hide the sidebar";
    EXPECT_EQ(p->Quit(), 0);
  }
  auto p = Start();
  EXPECT_EQ(p->Port(), port);
  auto w = MainWindow();
  ASSERT_TRUE(w.has_value());
  EXPECT_EQ(AwaitColour(w->id, kX, kY, hidden, false), hidden) << "the sidebar is shown again";

  int folders = 0;
  for (auto& e : fs::directory_iterator(box_.CacheDir())) {
    std::string name = e.path().filename().string();
    if (name.rfind("webview-", 0) != 0) continue;
    ++folders;
    EXPECT_EQ(e.status().permissions() & fs::perms::all, fs::perms::owner_all) << name;
  }
  EXPECT_EQ(folders, 1);
  EXPECT_EQ(p->Quit(), 0);
}

// A remembered port that another program holds never stops the start: the page moves to a free
// port, which is remembered from then on.
TEST_F(NativeWindow, TakenRememberedPortFallsBackToAFreeOne) {
  int first = 0;
  {
    auto p = Start();
    first = p->Port();
    ASSERT_TRUE(MainWindow().has_value());
    EXPECT_EQ(p->Quit(), 0);
  }
  int holder = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(holder, 0);
  int one = 1;
  ::setsockopt(holder, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(first));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(holder, 1), 0);
  int second = 0;
  {
    auto p = Start();
    second = p->Port();
    EXPECT_NE(second, first);
    EXPECT_TRUE(MainWindow().has_value());
    EXPECT_EQ(p->Quit(), 0);
  }
  ::close(holder);
  {
    auto p = Start();
    EXPECT_EQ(p->Port(), second);
    EXPECT_TRUE(MainWindow().has_value());
    EXPECT_EQ(p->Quit(), 0);
  }

  // A file naming a port we never choose (a privileged one, which root could bind) counts as none
  // remembered: any free one, remembered in its place.
  fs::path file;
  for (auto& e : fs::directory_iterator(box_.CacheDir()))
    if (e.path().filename().string().rfind("page-port-", 0) == 0) file = e.path();
  ASSERT_FALSE(file.empty());
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  std::ofstream(file) << "80\n";
  auto p = Start();
  EXPECT_NE(p->Port(), 80);
  EXPECT_TRUE(MainWindow().has_value());
  std::ifstream in(file);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), std::to_string(p->Port()));
  EXPECT_EQ(p->Quit(), 0);
}

}  // namespace
}  // namespace apitest

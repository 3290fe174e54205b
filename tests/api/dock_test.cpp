// The launcher process docking its window at a screen edge, on a private Xvfb display with
// openbox. The window is a frameless stand-in carrying the launcher's title (the headless
// launcher has no window of its own); the process finds it by title as it finds its own.
#include <cstdlib>
#include <functional>

#include "api/harness.h"
#include "api/x_session.h"
#include "platform/named.h"
#include "platform/x11_windows.h"

// Xlib's macros (Success, Status) clash with the HTTP client's names: included after it.
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/shape.h>

namespace apitest {
namespace {

const char* const kTitle = "Pellmor · 启动器";
const char* const kLauncherToken = "launcher-token-0123456789abcdef";

struct Shown {
  long left = 0, width = 0;
};

// The part of the launcher window on screen: its position and, when it is cut down by its
// shape, the shape's extent.
std::optional<Shown> ShownPart(const std::string& display) {
  ::setenv("DISPLAY", display.c_str(), 1);
  auto x = platform::X11Desktop::Open();
  if (!x) return std::nullopt;
  auto found = x->FindByTitle(kTitle);
  unsigned long w = found ? found->id : 0;
  auto rect = w ? x->Geometry(w) : std::nullopt;
  if (!rect) return std::nullopt;
  Shown s{rect->Left, rect->Width};
  Display* d = XOpenDisplay(display.c_str());
  int bShaped = 0, cShaped = 0, bx = 0, by = 0, cx = 0, cy = 0;
  unsigned bw = 0, bh = 0, cw = 0, ch = 0;
  if (XShapeQueryExtents(d, w, &bShaped, &bx, &by, &bw, &bh, &cShaped, &cx, &cy, &cw, &ch) && bShaped &&
      bw < static_cast<unsigned>(rect->Width)) {
    s.left += bx;
    s.width = bw;
  }
  XCloseDisplay(d);
  return s;
}

// Whether the window shows `width` pixels from `left` on.
std::function<bool()> Shows(const std::string& display, int left, int width) {
  return [display, left, width] {
    auto s = ShownPart(display);
    return s && s->left == left && s->width == width;
  };
}

bool WaitFor(const std::function<bool()>& ok, std::chrono::milliseconds limit) {
  auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (ok()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
  }
  return ok();
}

TEST(Dock, LauncherHidesAtTheLeftEdgeAndComesBackWhenTheMouseTouchesIt) {
  XSession x;
  ASSERT_TRUE(x.Ready()) << "Xvfb did not start";
  x.OpenWindow(kTitle, 0, 100, 300, 500, true);
  x.MouseTo(900, 500);
  Sandbox box;
  Process main(box);  // a launcher started alone would bring one up itself
  Process launcher(box, {"--launcher"}, kLauncherToken, {{"DISPLAY", x.Display()}});

  auto strip = Shows(x.Display(), 0, 3);
  auto whole = Shows(x.Display(), 0, 300);
  EXPECT_TRUE(WaitFor(strip, std::chrono::seconds(4))) << "not hidden after the mouse left";

  x.MouseTo(10, 300);
  EXPECT_TRUE(WaitFor(whole, std::chrono::milliseconds(800))) << "not revealed at the edge";

  // The mouse on the window keeps it out, well past the pause after the reveal.
  x.MouseTo(150, 300);
  std::this_thread::sleep_for(std::chrono::milliseconds(2600));
  EXPECT_TRUE(whole());

  // Leaving it hides it again; a pause from the page holds it.
  launcher.Ok("PauseLauncherEdgeHide", {1500});
  x.MouseTo(900, 500);
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  EXPECT_TRUE(whole()) << "hidden during the page's pause";
  EXPECT_TRUE(WaitFor(strip, std::chrono::seconds(2)));

  // Another process asks for the launcher (a second start, the main window's button).
  ::setenv("XDG_RUNTIME_DIR", (box.Dir() / "run").c_str(), 1);
  ASSERT_TRUE(platform::NamedEvent::Pulse("Pellmor_LauncherReveal_v1"));
  EXPECT_TRUE(WaitFor(whole, std::chrono::seconds(2))) << "not revealed on request";
}

// Splits the display into two monitors side by side, as two RandR monitors of 960 pixels each
// (the left one takes the screen's only output, so the screen is no monitor of its own).
bool SplitIntoTwoMonitors(const std::string& display) {
  Display* d = XOpenDisplay(display.c_str());
  if (!d) return false;
  Window root = DefaultRootWindow(d);
  XRRScreenResources* res = XRRGetScreenResources(d, root);
  bool ok = res && res->noutput > 0;
  for (int i = 0; ok && i < 2; ++i) {
    XRRMonitorInfo* m = XRRAllocateMonitor(d, i == 0 ? 1 : 0);
    m->name = XInternAtom(d, i == 0 ? "LEFT" : "RIGHT", False);
    m->x = i * 960, m->y = 0, m->width = 960, m->height = 1080, m->mwidth = 250, m->mheight = 280;
    if (i == 0) m->outputs[0] = res->outputs[0];
    XRRSetMonitor(d, root, m);
    XRRFreeMonitors(m);
  }
  if (res) XRRFreeScreenResources(res);
  int n = 0;
  XRRMonitorInfo* now = XRRGetMonitors(d, root, True, &n);
  if (now) XRRFreeMonitors(now);
  XCloseDisplay(d);
  return ok && n == 2;
}

TEST(Dock, LauncherDocksAtTheInnerEdgeOfItsMonitor) {
  XSession x;
  ASSERT_TRUE(x.Ready()) << "Xvfb did not start";
  ASSERT_TRUE(SplitIntoTwoMonitors(x.Display()));
  // At the left edge of the right monitor, which is the middle of the screen.
  x.OpenWindow(kTitle, 960, 100, 300, 500, true);
  x.MouseTo(1700, 500);
  Sandbox box;
  Process main(box);
  Process launcher(box, {"--launcher"}, kLauncherToken, {{"DISPLAY", x.Display()}});
  auto strip = Shows(x.Display(), 960, 3);
  auto whole = Shows(x.Display(), 960, 300);
  EXPECT_TRUE(WaitFor(strip, std::chrono::seconds(4))) << "not hidden at the inner edge";
  x.MouseTo(965, 300);
  EXPECT_TRUE(WaitFor(whole, std::chrono::seconds(2))) << "not revealed at the inner edge";
}

TEST(Dock, EdgeHidingFollowsThePreferenceSavedInTheMainWindow) {
  XSession x;
  ASSERT_TRUE(x.Ready()) << "Xvfb did not start";
  x.OpenWindow(kTitle, 0, 100, 300, 500, true);
  x.MouseTo(900, 500);
  Sandbox box;
  Process main(box);
  Process launcher(box, {"--launcher"}, kLauncherToken, {{"DISPLAY", x.Display()}});
  auto strip = Shows(x.Display(), 0, 3);
  auto whole = Shows(x.Display(), 0, 300);
  ASSERT_TRUE(WaitFor(strip, std::chrono::seconds(4))) << "not hidden after the mouse left";

  json prefs = main.Ok("GetLauncherPrefs");
  prefs["edgeHide"] = false;
  ASSERT_TRUE(main.Ok("SaveLauncherPrefs", {prefs}).is_null());
  EXPECT_TRUE(WaitFor(whole, std::chrono::seconds(3))) << "turning edge hiding off left the window hidden";
  // Off means off: the mouse leaving no longer hides it.
  x.MouseTo(10, 300);
  x.MouseTo(900, 500);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_TRUE(whole());

  prefs["edgeHide"] = true;
  ASSERT_TRUE(main.Ok("SaveLauncherPrefs", {prefs}).is_null());
  EXPECT_TRUE(WaitFor(strip, std::chrono::seconds(4))) << "turning edge hiding on again did nothing";
}

TEST(Dock, LauncherBoundsSurviveARestart) {
  XSession x;
  ASSERT_TRUE(x.Ready()) << "Xvfb did not start";
  ::setenv("DISPLAY", x.Display().c_str(), 1);
  x.MouseTo(1500, 900);
  Sandbox box;
  const std::vector<std::pair<std::string, std::string>> env{{"DISPLAY", x.Display()}};
  auto geometry = [&] {
    auto desk = platform::X11Desktop::Open();
    auto w = desk ? desk->FindByTitle(kTitle) : std::nullopt;
    return w ? desk->Geometry(w->id) : std::nullopt;
  };

  Process main(box);  // a launcher started alone would bring one up itself
  pid_t first = x.OpenWindow(kTitle, 400, 200, 320, 480, true);
  {
    Process launcher(box, {"--launcher"}, kLauncherToken, env);
    auto desk = platform::X11Desktop::Open();
    auto w = desk->FindByTitle(kTitle);
    ASSERT_TRUE(w);
    desk->Move(w->id, 600, 300);
    ASSERT_TRUE(WaitFor([&] { return geometry() && geometry()->Left == 600; }, std::chrono::seconds(2)));
    EXPECT_EQ(launcher.Quit(), 0);
  }
  x.CloseWindow(first);

  x.OpenWindow(kTitle, 50, 60, 320, 480, true);
  Process launcher(box, {"--launcher"}, kLauncherToken, env);
  EXPECT_TRUE(WaitFor(
      [&] {
        auto g = geometry();
        return g && g->Left == 600 && g->Top == 300 && g->Width == 320 && g->Height == 480;
      },
      std::chrono::seconds(3)))
      << "the window did not go back to where it was";
}

TEST(Dock, ReportedBoundsAreClampedAndOffScreenReportsDropped) {
  Sandbox box;
  Process main(box);
  auto winW = [&] { return main.Ok("GetLauncherPrefs").value("winW", int64_t{-1}); };
  const int64_t before = winW();
  main.Ok("SaveLauncherWindowBounds", {10, 20, 60, 500});     // too narrow
  main.Ok("SaveLauncherWindowBounds", {-255, 20, 300, 500});  // 85 % beyond the left edge
  EXPECT_EQ(winW(), before);
  main.Ok("SaveLauncherWindowBounds", {10, 20, 5000, 500});
  EXPECT_EQ(winW(), 4000);
  EXPECT_EQ(main.Ok("GetLauncherPrefs").value("winH", int64_t{0}), 500);
}

}  // namespace
}  // namespace apitest

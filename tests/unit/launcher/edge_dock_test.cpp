// Launcher docking on a fake desktop: a clock the test advances, a cursor it places, one window
// whose rectangle the docking moves.
#include <gtest/gtest.h>

#include "launcher/edge_dock.h"

namespace launcher {
namespace {

using std::chrono::milliseconds;

const ScreenRect kWork{0, 0, 1920, 1040};

class FakeDesktop : public DockDesktop {
 public:
  ScreenRect rect;
  ScreenPoint cursor{900, 500};
  bool present = true;
  int moves = 0;
  bool lastShow = false;
  std::chrono::steady_clock::time_point now{std::chrono::hours(1)};

  uint64_t FindLauncherWindow() override { return present ? 7 : 0; }
  bool IsVisible(uint64_t) override { return true; }
  std::optional<ScreenRect> WindowRect(uint64_t) override { return rect; }
  std::optional<ScreenPoint> Cursor() override { return cursor; }
  ScreenRect WorkArea(uint64_t) override { return kWork; }
  void SetWindowRect(uint64_t, const ScreenRect& r, bool show) override {
    rect = r;
    lastShow = show;
    ++moves;
  }
  std::chrono::steady_clock::time_point Now() override { return now; }
};

class EdgeDockTest : public ::testing::Test {
 protected:
  FakeDesktop desk;
  EdgeDock dock{desk};
  void SetUp() override { dock.SetEnabled(true); }
  // Runs the watcher for a span of time, one tick per 80 ms.
  void RunFor(milliseconds span) {
    for (milliseconds t{0}; t < span; t += dock::kTick) {
      dock.Tick();
      desk.now += dock::kTick;
    }
  }
};

TEST_F(EdgeDockTest, HidesAfterTheMouseLeavesAndRevealsAtTheEdge) {
  desk.rect = {0, 100, 300, 600};
  RunFor(milliseconds(480));
  EXPECT_FALSE(dock.IsHidden()) << "hidden before the delay";
  RunFor(milliseconds(160));
  ASSERT_TRUE(dock.IsHidden());
  EXPECT_EQ(desk.rect, (ScreenRect{-297, 100, 3, 600}));
  EXPECT_FALSE(desk.lastShow) << "hiding must not activate the window";

  // Outside the band along the edge (below the window plus slack): stays hidden.
  desk.cursor = {5, 609};
  RunFor(milliseconds(160));
  EXPECT_TRUE(dock.IsHidden());

  desk.cursor = {17, 608};
  dock.Tick();
  EXPECT_FALSE(dock.IsHidden());
  EXPECT_EQ(desk.rect, (ScreenRect{0, 100, 300, 600}));
  EXPECT_TRUE(desk.lastShow);

  // Right after a reveal it stays put for 1.6 s even with the mouse away.
  desk.cursor = {900, 500};
  RunFor(milliseconds(1600));
  EXPECT_FALSE(dock.IsHidden());
  RunFor(milliseconds(640));
  EXPECT_TRUE(dock.IsHidden());
}

TEST_F(EdgeDockTest, DockSideFromTheTouchedEdge) {
  struct Case {
    ScreenRect rect;
    int side;
    ScreenRect hidden;
  };
  const Case cases[] = {
      {{10, 100, 310, 600}, kDockLeft, {-297, 100, 3, 600}},
      {{20, 100, 320, 600}, kDockNone, {20, 100, 320, 600}},
      {{0, 0, 300, 500}, kDockLeft, {-297, 0, 3, 500}},  // left wins over top
      {{1610, 100, 1910, 600}, kDockRight, {1917, 100, 2217, 600}},
      {{500, 10, 800, 510}, kDockTop, {500, -497, 800, 3}},
  };
  for (const auto& c : cases) {
    FakeDesktop d;
    EdgeDock e{d};
    e.SetEnabled(true);
    d.rect = c.rect;
    for (int i = 0; i < 10; ++i, d.now += dock::kTick) e.Tick();
    EXPECT_EQ(e.Side(), c.side) << c.rect.Left << "," << c.rect.Top;
    EXPECT_EQ(d.rect, c.hidden) << c.rect.Left << "," << c.rect.Top;
  }
}

TEST_F(EdgeDockTest, MouseInsideOrPausedOrDisabledKeepsTheWindow) {
  desk.rect = {0, 100, 300, 600};
  desk.cursor = {303, 300};  // within the hover margin
  RunFor(milliseconds(1000));
  EXPECT_FALSE(dock.IsHidden());

  desk.cursor = {900, 500};
  dock.Pause(milliseconds(2000));
  dock.Pause(milliseconds(200));  // a shorter pause never shortens the running one
  RunFor(milliseconds(1900));
  EXPECT_FALSE(dock.IsHidden());
  RunFor(milliseconds(800));
  EXPECT_TRUE(dock.IsHidden());

  // Turning edge hiding off brings the hidden window back at once.
  dock.SetEnabled(false);
  EXPECT_FALSE(dock.IsHidden());
  EXPECT_EQ(desk.rect, (ScreenRect{0, 100, 300, 600}));
  RunFor(milliseconds(1000));
  EXPECT_EQ(desk.rect, (ScreenRect{0, 100, 300, 600}));
}

TEST_F(EdgeDockTest, RevealRequests) {
  // A window saved while hidden on the right (left edge within 15 px of the right edge) comes
  // back flush with the right edge.
  desk.rect = {1910, 100, 2210, 600};
  EXPECT_TRUE(dock.Reveal());
  EXPECT_EQ(desk.rect, (ScreenRect{1620, 100, 1920, 600}));

  // A visible, undocked window mostly on screen is left where it is; hiding only pauses.
  FakeDesktop d2;
  EdgeDock e2{d2};
  e2.SetEnabled(true);
  d2.rect = {400, 100, 700, 600};
  EXPECT_FALSE(e2.Reveal());
  EXPECT_EQ(d2.moves, 0);

  // A hidden window is revealed from its last visible rect; a tiny one gets the minimum size.
  FakeDesktop d3;
  EdgeDock e3{d3};
  e3.SetEnabled(true);
  d3.rect = {-140, 50, 10, 150};
  EXPECT_TRUE(e3.Reveal());
  EXPECT_EQ(d3.rect, (ScreenRect{0, 50, 320, 470}));
}

TEST(EdgeDockGeometry, MonitorWorkAreaIsTheNearestMonitorCutToTheDesktopsArea) {
  // Two monitors side by side; a panel takes the top 30 pixels of the desktop's area.
  const std::vector<ScreenRect> two = {{0, 0, 1920, 1080}, {1920, 0, 3200, 1024}};
  const ScreenRect desk{0, 30, 3200, 1080};
  struct Case {
    ScreenRect window;
    ScreenRect want;
  } cases[] = {
      {{100, 100, 400, 600}, {0, 30, 1920, 1080}},
      {{1920, 100, 2220, 600}, {1920, 30, 3200, 1024}},  // at the inner edge of the right monitor
      {{1800, 100, 2100, 600}, {1920, 30, 3200, 1024}},  // more of it on the right monitor
      {{3500, 100, 3800, 600}, {1920, 30, 3200, 1024}},  // on no monitor: the closest one
  };
  for (const auto& c : cases) EXPECT_EQ(monitorWorkArea(c.window, two, desk), c.want) << c.window.Left;
  EXPECT_EQ(monitorWorkArea({0, 0, 10, 10}, {}, desk), desk);
  EXPECT_EQ(monitorWorkArea({0, 0, 10, 10}, {{5000, 0, 6000, 20}}, desk), desk) << "no overlap with the area";
}

TEST(EdgeDockGeometry, VisibleDockRect) {
  // Taller than the work area, revealed on the left: top and bottom are the work area's.
  EXPECT_EQ(visibleDockRect({-297, 0, 3, 1200}, kWork, kDockLeft), (ScreenRect{0, 0, 300, 1040}));
  EXPECT_EQ(visibleDockRect({-297, 900, 3, 1100}, kWork, kDockRight), (ScreenRect{1620, 840, 1920, 1040}));
  EXPECT_EQ(visibleDockRect({1800, -400, 2100, 3}, kWork, kDockTop), (ScreenRect{1620, 0, 1920, 403}));
  EXPECT_EQ(visibleDockRect({5000, 5000, 5150, 5100}, kWork, kDockNone), (ScreenRect{0, 155, 320, 575}));
}

TEST(EdgeDockGeometry, PeekSideAndOffScreen) {
  EXPECT_EQ(detectPeekSide({-297, 100, 3, 600}, kWork), kDockLeft);
  EXPECT_EQ(detectPeekSide({500, -497, 800, 3}, kWork), kDockTop);
  EXPECT_EQ(detectPeekSide({400, 100, 700, 600}, kWork), kDockNone);
  EXPECT_EQ(detectPeekSide({-280, 100, 20, 600}, kWork), kDockLeft);  // 6.7 % inside, left half
  EXPECT_EQ(detectPeekSide({0, 0, 0, 10}, kWork), kDockNone);

  EXPECT_TRUE(boundsMostlyOff({0, 0, 60, 500}, kWork));
  EXPECT_TRUE(boundsMostlyOff({-255, 0, 45, 500}, kWork));  // 85 % off
  EXPECT_FALSE(boundsMostlyOff({-200, 0, 100, 500}, kWork));
}

}  // namespace
}  // namespace launcher

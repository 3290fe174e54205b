#pragma once
// Docking of the launcher window at a work-area edge: when it is pushed against the left, right
// or top edge and the mouse leaves it, it moves out of view leaving a 3-pixel strip; touching
// that edge brings it back. The decisions are taken here on plain rectangles; the desktop (find
// the window, read its rectangle and the cursor, move it, the clock) is handed in, so the same
// state machine runs against X11 and against a test's fake desktop.
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

namespace launcher {

// Screen rectangle; right and bottom exclusive.
struct ScreenRect {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;
  [[nodiscard]] int Width() const { return Right - Left; }
  [[nodiscard]] int Height() const { return Bottom - Top; }
  bool operator==(const ScreenRect&) const = default;
};

struct ScreenPoint {
  int X = 0, Y = 0;
};

enum DockSide : int { kDockNone = 0, kDockLeft = 1, kDockRight = 2, kDockTop = 3 };

namespace dock {
inline constexpr std::chrono::milliseconds kTick{80};
inline constexpr int kDockTolerance = 14;
inline constexpr int kHoverMargin = 4;
inline constexpr std::chrono::milliseconds kHideDelay{550};
inline constexpr int kVisibleStrip = 3;
inline constexpr int kRevealStrip = 17;
inline constexpr int kRevealSlack = 8;
inline constexpr std::chrono::milliseconds kPauseAfterReveal{1600};
inline constexpr std::chrono::milliseconds kPauseOnLaunch{2000};
inline constexpr ScreenRect kFallbackWorkArea{0, 0, 1920, 1080};
}  // namespace dock

[[nodiscard]] ScreenRect hiddenRect(const ScreenRect& rect, const ScreenRect& work, int side);
[[nodiscard]] ScreenRect visibleDockRect(const ScreenRect& rect, const ScreenRect& work, int side);
[[nodiscard]] bool hitStrip(const ScreenRect& rect, const ScreenRect& work, int side, ScreenPoint cursor);
[[nodiscard]] int detectPeekSide(const ScreenRect& rect, const ScreenRect& work);
// Less than 80 pixels either way, or less than 20 % of it inside the work area.
[[nodiscard]] bool boundsMostlyOff(const ScreenRect& rect, const ScreenRect& work);
// The area two rectangles share; 0 when they do not meet.
[[nodiscard]] int64_t overlapArea(const ScreenRect& a, const ScreenRect& b);
// The work area of the monitor nearest the window (the one it overlaps most, else the one whose
// centre is closest) cut to the desktop's work area (which leaves out panels); the desktop's
// work area when there are no monitors or the cut is empty.
[[nodiscard]] ScreenRect monitorWorkArea(const ScreenRect& window, const std::vector<ScreenRect>& monitors,
                                         const ScreenRect& desktopWork);

// What the docking needs from the desktop. Window handles are opaque; 0 is none.
class DockDesktop {
 public:
  virtual ~DockDesktop() = default;
  virtual uint64_t FindLauncherWindow() = 0;
  virtual bool IsVisible(uint64_t window) = 0;
  virtual std::optional<ScreenRect> WindowRect(uint64_t window) = 0;
  virtual std::optional<ScreenPoint> Cursor() = 0;
  // The work area of the window's screen; the fallback area when it cannot be read.
  virtual ScreenRect WorkArea(uint64_t window) = 0;
  // Moves and sizes the window; `show` also maps it, otherwise it is moved without activation.
  virtual void SetWindowRect(uint64_t window, const ScreenRect& rect, bool show) = 0;
  virtual std::chrono::steady_clock::time_point Now() = 0;
};

// The docking state of one process. Every decision of a tick or a reveal, and the move that
// follows it, happens under one mutex, so a reveal and a hide never interleave.
class EdgeDock {
 public:
  explicit EdgeDock(DockDesktop& desktop) : desktop_(desktop) {}

  // One watcher step (every 80 ms while edge hiding is on).
  void Tick();
  // Brings a docked or off-screen window back; false when it was left where it was. Window 0 is
  // looked up first.
  bool Reveal(uint64_t window = 0);
  // Neither hide nor count until now + d; never shortens a longer pause.
  void Pause(std::chrono::milliseconds d);
  // Turning it off brings a hidden window back and forgets the dock side.
  void SetEnabled(bool on);
  [[nodiscard]] bool Enabled() const;
  [[nodiscard]] bool IsHidden() const;
  // The rectangle last seen visible; nothing before the first look or when it is empty.
  [[nodiscard]] std::optional<ScreenRect> LastVisibleRect() const;
  [[nodiscard]] int Side() const;

 private:
  using Clock = std::chrono::steady_clock;
  DockDesktop& desktop_;
  mutable std::mutex mu_;
  bool enabled_ = false;
  int side_ = kDockNone;
  ScreenRect lastVisible_;
  bool hidden_ = false;
  std::optional<Clock::time_point> leaveAt_;
  std::optional<Clock::time_point> pauseUntil_;
};

}  // namespace launcher

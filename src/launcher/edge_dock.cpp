/*
 * Runs the docking as a state machine over the last visible rectangle, its side, a hidden flag, a
 * leave time and a pause. Tick records where the visible window is and moves it to hiddenRect once
 * the cursor has stayed away long enough; the reveal strip, Reveal or switching docking off brings
 * it back through visibleDockRect. The free functions only compute on rectangles. The state is
 * guarded by mu_, which is not recursive, so code holding it must not call a public method that
 * locks it again.
 */
#include "launcher/edge_dock.h"

#include <algorithm>
#include <tuple>
#include <utility>

namespace launcher {

using namespace dock;

namespace {

// Which edge a window touches (within the tolerance); left wins over right, right over top.
int TouchedSide(const ScreenRect& r, const ScreenRect& work) {
  if (r.Left <= work.Left + kDockTolerance) return kDockLeft;
  if (r.Right >= work.Right - kDockTolerance) return kDockRight;
  if (r.Top <= work.Top + kDockTolerance) return kDockTop;
  return kDockNone;
}

// Widened before multiplying, so the product is computed in 64 bits.
int64_t Area(const ScreenRect& r) { return static_cast<int64_t>(r.Width()) * r.Height(); }

}  // namespace

int64_t overlapArea(const ScreenRect& a, const ScreenRect& b) {
  int64_t w = std::min(a.Right, b.Right) - std::max(a.Left, b.Left);
  int64_t h = std::min(a.Bottom, b.Bottom) - std::max(a.Top, b.Top);
  // Both spans are tested because two negative ones would multiply to a positive area.
  return w > 0 && h > 0 ? w * h : 0;
}

ScreenRect monitorWorkArea(const ScreenRect& window, const std::vector<ScreenRect>& monitors,
                           const ScreenRect& desktopWork) {
  // Compares sums of opposite edges, which are twice the centres; the common factor does not
  // change which monitor is nearer, and nothing is lost to halving.
  auto centreDistance = [&window](const ScreenRect& m) {
    const int64_t dx = int64_t(m.Left + m.Right) - (window.Left + window.Right);
    const int64_t dy = int64_t(m.Top + m.Bottom) - (window.Top + window.Bottom);
    return dx * dx + dy * dy;
  };
  const ScreenRect* best = nullptr;
  for (const auto& m : monitors) {
    if (!best) {
      best = &m;
      continue;
    }
    const int64_t a = overlapArea(window, m), b = overlapArea(window, *best);
    // Distance decides only between equal overlaps, chiefly when the window is off every monitor
    // and all are 0. On a full tie the earlier monitor stays.
    if (a > b || (a == b && centreDistance(m) < centreDistance(*best))) best = &m;
  }
  if (!best) return desktopWork;
  ScreenRect cut{std::max(best->Left, desktopWork.Left), std::max(best->Top, desktopWork.Top),
                 std::min(best->Right, desktopWork.Right), std::min(best->Bottom, desktopWork.Bottom)};
  return cut.Width() > 0 && cut.Height() > 0 ? cut : desktopWork;
}

// The size is kept and only the position changes: a 400-wide window docked left at work.Left 0
// goes to -397..3. With no dock side the rectangle comes back unchanged.
ScreenRect hiddenRect(const ScreenRect& rect, const ScreenRect& work, int side) {
  const int w = rect.Width(), h = rect.Height();
  ScreenRect r = rect;
  if (side == kDockLeft || side == kDockRight) {
    r.Left = side == kDockLeft ? work.Left - w + kVisibleStrip : work.Right - kVisibleStrip;
    r.Right = r.Left + w;
    if (r.Top < work.Top) {
      r.Top = work.Top;
      r.Bottom = work.Top + h;
    }
  } else if (side == kDockTop) {
    r.Top = work.Top - h + kVisibleStrip;
    r.Bottom = work.Top + kVisibleStrip;
    if (r.Left < work.Left) {
      r.Left = work.Left;
      r.Right = work.Left + w;
    }
  }
  return r;
}

// A span of `size` from `start`, moved inside [lo, hi]; one running past hi ends at hi.
std::pair<int, int> fitSpan(int start, int size, int lo, int hi) {
  const int from = std::max(start, lo);
  // With a range of 0..1080, a span of 400 from 900 becomes 680..1080, and one of 1200 is cut to
  // 0..1080.
  if (from + size > hi) return {std::max(hi - size, lo), hi};
  return {from, from + size};
}

// A width under 200 or a height under 180 is replaced by a usable default, which also covers an
// empty rectangle.
ScreenRect visibleDockRect(const ScreenRect& rect, const ScreenRect& work, int side) {
  const int w = rect.Width() < 200 ? 320 : rect.Width();
  const int h = rect.Height() < 180 ? 420 : rect.Height();
  ScreenRect r;
  if (side == kDockLeft || side == kDockRight) {
    r.Left = side == kDockLeft ? work.Left : work.Right - w;
    r.Right = r.Left + w;
    std::tie(r.Top, r.Bottom) = fitSpan(rect.Top, h, work.Top, work.Bottom);
  } else if (side == kDockTop) {
    r.Top = work.Top;
    r.Bottom = work.Top + h;
    std::tie(r.Left, r.Right) = fitSpan(rect.Left, w, work.Left, work.Right);
  } else {
    r.Left = work.Left;
    r.Right = work.Left + w;
    // Without a side, a quarter of the spare height is left above: height 420 in 1080 starts at
    // 165. The max keeps a window taller than the work area from starting above it.
    r.Top = std::max(work.Top, work.Top + (work.Height() - h) / 4);
    r.Bottom = r.Top + h;
  }
  return r;
}

// The zone reaches further in than the strip left showing and has no outer limit, so a cursor
// pressed against the screen edge counts. Along the edge it extends a little past both ends of the
// window.
bool hitStrip(const ScreenRect& rect, const ScreenRect& work, int side, ScreenPoint c) {
  const bool alongVertical = c.Y >= rect.Top - kRevealSlack && c.Y <= rect.Bottom + kRevealSlack;
  switch (side) {
    case kDockLeft:
      return c.X <= work.Left + kRevealStrip && alongVertical;
    case kDockRight:
      return c.X >= work.Right - kRevealStrip && alongVertical;
    case kDockTop:
      return c.Y <= work.Top + kRevealStrip && c.X >= rect.Left - kRevealSlack && c.X <= rect.Right + kRevealSlack;
    default:
      return false;
  }
}

int detectPeekSide(const ScreenRect& r, const ScreenRect& work) {
  if (r.Width() <= 0 || r.Height() <= 0) return kDockNone;
  // Matches what hiddenRect leaves behind: a window hidden at the left ends 3 pixels inside the
  // work area and starts outside it.
  if (r.Right <= work.Left + 15 && r.Left < work.Left) return kDockLeft;
  if (r.Left >= work.Right - 15 && r.Right > work.Right) return kDockRight;
  if (r.Bottom <= work.Top + 15 && r.Top < work.Top) return kDockTop;
  // A tenth or more still in view means the window is not off-screen.
  if (overlapArea(r, work) * 10 >= Area(r)) return kDockNone;
  if (r.Right <= work.Left) return kDockLeft;
  if (r.Left >= work.Right) return kDockRight;
  if (r.Bottom <= work.Top) return kDockTop;
  // Reached by windows below the work area or with just a sliver in view; the nearer half decides,
  // and equal centres go right.
  return work.Left + work.Width() / 2 > r.Left + r.Width() / 2 ? kDockLeft : kDockRight;
}

bool boundsMostlyOff(const ScreenRect& r, const ScreenRect& work) {
  if (r.Width() < 80 || r.Height() < 80) return true;
  const int64_t area = Area(r);
  // Exactly a fifth inside is still enough: 2000 of 10000 gives false.
  return area > 0 && overlapArea(r, work) * 5 < area;
}

void EdgeDock::Tick() {
  // Enabled takes and releases mu_ itself, so it has to run before the lock below.
  if (!Enabled()) return;
  uint64_t win = desktop_.FindLauncherWindow();
  if (!win || !desktop_.IsVisible(win)) return;
  auto rect = desktop_.WindowRect(win);
  auto cursor = desktop_.Cursor();
  if (!rect || !cursor) return;
  const ScreenRect work = desktop_.WorkArea(win);
  const ScreenPoint c = *cursor;

  std::lock_guard lock(mu_);
  const auto now = desktop_.Now();
  // While hidden, the measured rectangle is the off-screen one. It must not reach lastVisible_,
  // which the strip test and the way back depend on.
  if (hidden_) {
    if (hitStrip(lastVisible_, work, side_, c)) {
      desktop_.SetWindowRect(win, visibleDockRect(lastVisible_, work, side_), true);
      hidden_ = false;
      leaveAt_.reset();
      pauseUntil_ = now + kPauseAfterReveal;
    }
    return;
  }
  if (pauseUntil_ && now < *pauseUntil_) {
    // Dropping the leave time makes the full hide delay start again after the pause.
    leaveAt_.reset();
    return;
  }
  const ScreenRect& r = *rect;
  const bool inside = c.X >= r.Left - kHoverMargin && c.X < r.Right + kHoverMargin && c.Y >= r.Top - kHoverMargin &&
                      c.Y < r.Bottom + kHoverMargin;
  const int side = TouchedSide(r, work);
  // Stored on every unpaused tick while visible, even with no side, so a window dragged away from
  // an edge does not keep its old dock.
  side_ = side;
  lastVisible_ = r;
  if (side == kDockNone || inside) {
    leaveAt_.reset();
    return;
  }
  // The first tick with the cursor away only starts the count. With ticks 80 ms apart, the seventh
  // after it, at 560 ms, is the first to pass the 550 ms delay.
  if (!leaveAt_) {
    leaveAt_ = now;
    return;
  }
  if (now - *leaveAt_ < kHideDelay) return;
  desktop_.SetWindowRect(win, hiddenRect(lastVisible_, work, side), false);
  hidden_ = true;
  leaveAt_.reset();
}

bool EdgeDock::Reveal(uint64_t win) {
  if (!win) win = desktop_.FindLauncherWindow();
  if (!win) return false;
  auto current = desktop_.WindowRect(win);
  if (!current) return false;
  const ScreenRect work = desktop_.WorkArea(win);

  std::lock_guard lock(mu_);
  const auto now = desktop_.Now();
  int side = kDockNone;
  ScreenRect base = *current;
  // A remembered dock is preferred over the current rectangle, which may be the hidden one.
  if (side_ != kDockNone && lastVisible_.Width() > 0) {
    side = side_;
    base = lastVisible_;
  } else {
    side = detectPeekSide(*current, work);
  }
  if (side == kDockNone) side = TouchedSide(*current, work);
  if (side == kDockNone && hidden_) side = kDockLeft;
  // A window that is not hidden, not peeking from an edge and more than half inside stays put, but
  // hiding is still paused. Exactly half inside is not enough.
  if (!hidden_ && detectPeekSide(*current, work) == kDockNone) {
    const int64_t area = Area(*current);
    if (area > 0 && area < 2 * overlapArea(*current, work)) {
      pauseUntil_ = now + kPauseAfterReveal;
      return false;
    }
  }
  const ScreenRect target = visibleDockRect(base, work, side);
  desktop_.SetWindowRect(win, target, true);
  lastVisible_ = target;
  // visibleDockRect puts a window without a side at the left edge, so left is what gets recorded.
  side_ = side == kDockNone ? kDockLeft : side;
  hidden_ = false;
  leaveAt_.reset();
  // Without this pause the following ticks could start counting towards hiding it again while the
  // cursor is still elsewhere.
  pauseUntil_ = now + kPauseAfterReveal;
  return true;
}

void EdgeDock::Pause(std::chrono::milliseconds d) {
  std::lock_guard lock(mu_);
  const auto until = desktop_.Now() + d;
  if (!pauseUntil_ || until > *pauseUntil_) pauseUntil_ = until;
}

// Switching on only sets the flag; the next Tick fills in the rest. Switching off copies the side
// and rectangle before resetting the state, because the window is moved after the lock is
// released.
void EdgeDock::SetEnabled(bool on) {
  int side = kDockNone;
  ScreenRect last;
  bool wasHidden = false;
  {
    std::lock_guard lock(mu_);
    enabled_ = on;
    if (on) return;
    side = side_;
    last = lastVisible_;
    wasHidden = hidden_;
    hidden_ = false;
    side_ = kDockNone;
  }
  if (!wasHidden) return;
  if (uint64_t win = desktop_.FindLauncherWindow())
    desktop_.SetWindowRect(win, visibleDockRect(last, desktop_.WorkArea(win), side), true);
}

bool EdgeDock::Enabled() const {
  std::lock_guard lock(mu_);
  return enabled_;
}

bool EdgeDock::IsHidden() const {
  std::lock_guard lock(mu_);
  return hidden_;
}

std::optional<ScreenRect> EdgeDock::LastVisibleRect() const {
  std::lock_guard lock(mu_);
  // The rectangle starts out all zero, so this also covers the time before the first look.
  if (lastVisible_.Width() <= 0 || lastVisible_.Height() <= 0) return std::nullopt;
  return lastVisible_;
}

int EdgeDock::Side() const {
  std::lock_guard lock(mu_);
  return side_;
}

}  // namespace launcher

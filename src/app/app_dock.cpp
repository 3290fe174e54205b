#include "app/app_dock.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "app/diag.h"
#include "app/instance.h"
#include "launcher/edge_dock.h"
#include "launcher/snapshot.h"
#include "platform/named.h"
#include "platform/x11_windows.h"
#include "store/launcher.h"

namespace app {

namespace {

using launcher::ScreenPoint;
using launcher::ScreenRect;

// Radius of the corners the launcher page draws; the window's shape follows it where no
// compositor makes the corners transparent.
constexpr int kCornerRadius = 12;

ScreenRect FromRect(const platform::Rect& r) {
  return {static_cast<int>(r.Left), static_cast<int>(r.Top), static_cast<int>(r.Left + r.Width),
          static_cast<int>(r.Top + r.Height)};
}

// The window's rectangle with the window manager's frame around its client area.
ScreenRect Outer(const platform::Rect& client, const platform::FrameExtents& frame) {
  ScreenRect r = FromRect(client);
  r.Left -= static_cast<int>(frame.Left);
  r.Top -= static_cast<int>(frame.Top);
  r.Right += static_cast<int>(frame.Right);
  r.Bottom += static_cast<int>(frame.Bottom);
  return r;
}

ScreenRect Intersect(const ScreenRect& a, const ScreenRect& b) {
  ScreenRect r{std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right),
               std::min(a.Bottom, b.Bottom)};
  if (r.Right < r.Left) r.Right = r.Left;
  if (r.Bottom < r.Top) r.Bottom = r.Top;
  return r;
}

// The launcher window on the X display. Window managers keep ordinary windows at least partly
// on screen, so a window "moved" mostly beyond an edge stays at the edge cut down (by its shape)
// to the part that would be on screen; it reports the rectangle it was asked for as long as it
// stays there.
class X11DockDesktop : public launcher::DockDesktop {
 public:
  uint64_t FindLauncherWindow() override {
    std::lock_guard lock(mu_);
    auto* x = display();
    if (!x) return 0;
    const auto now = std::chrono::steady_clock::now();
    if (now < titleUntil_) return cached_;
    titleUntil_ = now + kRecheck;
    if (cached_ && x->Title(cached_) == kLauncherTitle) return cached_;
    auto found = x->FindByTitle(kLauncherTitle);
    cached_ = found ? found->id : 0;
    return cached_;
  }
  bool IsVisible(uint64_t w) override {
    std::lock_guard lock(mu_);
    auto* x = display();
    return x && x->IsMapped(w);
  }
  std::optional<ScreenRect> WindowRect(uint64_t w) override {
    std::lock_guard lock(mu_);
    auto* x = display();
    if (!x) return std::nullopt;
    auto r = x->Geometry(w);
    if (!r) return std::nullopt;
    ScreenRect actual = Outer(*r, frameOf(w));
    if (cut_ && cut_->window == w && cut_->actual == actual) return cut_->asked;
    return actual;
  }
  std::optional<ScreenPoint> Cursor() override {
    std::lock_guard lock(mu_);
    auto* x = display();
    if (!x) return std::nullopt;
    auto p = x->Pointer();
    if (!p) return std::nullopt;
    return ScreenPoint{p->first, p->second};
  }
  ScreenRect WorkArea(uint64_t w) override {
    std::lock_guard lock(mu_);
    return workAreaOf(w);
  }
  void SetWindowRect(uint64_t w, const ScreenRect& r, bool show) override {
    std::lock_guard lock(mu_);
    auto* x = display();
    if (!x) return;
    const ScreenRect work = workAreaOf(w);
    const ScreenRect on = Intersect(r, work);
    const auto frame = frameOf(w);
    const long frameW = frame.Left + frame.Right, frameH = frame.Top + frame.Bottom;
    if (on == r) {
      x->Move(w, r.Left, r.Top, r.Width() - frameW, r.Height() - frameH);
      if (cut_ && cut_->window == w) x->ShapeCorners(w, corners_ ? kCornerRadius : 0);
      cut_.reset();
      if (show) x->Activate(w);
      return;
    }
    // Slide it back inside the work area and keep only the part that would show.
    ScreenRect placed = r;
    placed.Left = std::clamp(r.Left, work.Left, std::max(work.Left, work.Right - r.Width()));
    placed.Top = std::clamp(r.Top, work.Top, std::max(work.Top, work.Bottom - r.Height()));
    placed.Right = placed.Left + r.Width();
    placed.Bottom = placed.Top + r.Height();
    x->Move(w, placed.Left, placed.Top, placed.Width() - frameW, placed.Height() - frameH);
    x->ShapeToRect(w, {on.Left - placed.Left - frame.Left, on.Top - placed.Top - frame.Top, on.Width(), on.Height()});
    cut_ = Cut{w, r, placed};
  }
  std::chrono::steady_clock::time_point Now() override { return std::chrono::steady_clock::now(); }

  // Moves the launcher window, when there is one, to r as it is (a partly hidden window stays
  // partly hidden).
  void Place(const ScreenRect& r) {
    uint64_t w = FindLauncherWindow();
    std::lock_guard lock(mu_);
    auto* x = display();
    if (!w || !x) return;
    const auto frame = frameOf(w);
    x->Move(w, r.Left, r.Top, r.Width() - (frame.Left + frame.Right), r.Height() - (frame.Top + frame.Bottom));
    cut_.reset();
  }
  void ReapplyCorners() {
    bool on = false;
    {
      std::lock_guard lock(mu_);
      on = corners_;
    }
    ApplyCorners(on);
  }
  void ApplyCorners(bool on) {
    std::lock_guard lock(mu_);
    corners_ = on;
    auto* x = display();
    if (!x) return;
    uint64_t w = cached_;
    if (!w) {
      auto found = x->FindByTitle(kLauncherTitle);
      w = found ? found->id : 0;
    }
    if (!w || (cut_ && cut_->window == w)) return;  // a cut-down window gets its corners back on reveal
    x->ShapeCorners(w, on ? kCornerRadius : 0);
  }

 private:
  struct Cut {
    uint64_t window = 0;
    ScreenRect asked, actual;
  };

  platform::X11Desktop* display() {
    if (!opened_) {
      opened_ = true;
      x_ = platform::X11Desktop::Open();
    }
    return x_.get();
  }
  // The work area and the frame change rarely (a panel added, a theme changed): read again once
  // the window's title is checked again, which keeps an idle tick to a few round trips.
  ScreenRect workArea() {
    const auto now = std::chrono::steady_clock::now();
    if (now < workUntil_) return work_;
    auto* x = display();
    auto r = x ? x->WorkArea() : std::nullopt;
    work_ = r ? FromRect(*r) : launcher::dock::kFallbackWorkArea;
    monitors_.clear();
    if (x)
      for (const auto& m : x->Monitors()) monitors_.push_back(FromRect(m));
    workUntil_ = now + kRecheck;
    return work_;
  }
  // The monitor the window is on, by where it actually is: a docked window is kept inside its
  // monitor and cut down, while the rectangle it asked for lies mostly on the next one. Window 0:
  // the whole desktop's work area.
  ScreenRect workAreaOf(uint64_t w) {
    const ScreenRect desk = workArea();
    auto* x = display();
    auto g = w && x ? x->Geometry(w) : std::nullopt;
    if (!g) return desk;
    return launcher::monitorWorkArea(Outer(*g, frameOf(w)), monitors_, desk);
  }
  platform::FrameExtents frameOf(uint64_t w) {
    const auto now = std::chrono::steady_clock::now();
    if (w != frameWindow_ || now >= frameUntil_) {
      frameWindow_ = w;
      frame_ = display()->Frame(w);
      frameUntil_ = now + kRecheck;
    }
    return frame_;
  }

  std::mutex mu_;
  bool opened_ = false;
  std::unique_ptr<platform::X11Desktop> x_;
  static constexpr std::chrono::seconds kRecheck{1};
  uint64_t cached_ = 0;
  std::chrono::steady_clock::time_point titleUntil_{}, workUntil_{}, frameUntil_{};
  ScreenRect work_;
  std::vector<ScreenRect> monitors_;
  uint64_t frameWindow_ = 0;
  platform::FrameExtents frame_;
  std::optional<Cut> cut_;
  bool corners_ = true;
};

struct Docking {
  X11DockDesktop desktop;
  launcher::EdgeDock edge{desktop};
  std::atomic<bool> watcherStarted{false};
  // The bounds last saved or applied, so unchanged bounds are not written again.
  std::mutex boundsMu;
  std::optional<ScreenRect> bounds;

  // True when r was cached already; caches it otherwise.
  bool cacheBounds(const ScreenRect& r) {
    std::lock_guard lock(boundsMu);
    if (bounds == r) return true;
    bounds = r;
    return false;
  }
};

Docking& Dock() {
  static Docking d;
  return d;
}

}  // namespace

void pauseEdgeHide(std::chrono::milliseconds d) { Dock().edge.Pause(d); }
void setEdgeHideEnabled(bool on) { Dock().edge.SetEnabled(on); }
bool isLauncherEdgeHidden() { return Dock().edge.IsHidden(); }
bool revealLauncherWindow() { return Dock().edge.Reveal(); }
void setLauncherRoundCornerEnabled(bool on) { Dock().desktop.ApplyCorners(on); }

void startEdgeHideWatcher(const std::atomic<bool>& quitting) {
  auto& dock = Dock();
  if (dock.watcherStarted.exchange(true)) return;
  dock.edge.SetEnabled(true);
  std::thread([&dock, &quitting] {
    auto next = std::chrono::steady_clock::now();
    while (!quitting) {
      next += launcher::dock::kTick;
      std::this_thread::sleep_until(next);
      dock.edge.Tick();
    }
    dock.watcherStarted = false;
  }).detach();
}

void watchLauncherReveal(const std::atomic<bool>& quitting) {
  std::shared_ptr<platform::NamedEvent> ev = platform::NamedEvent::CreateWaiter(kLauncherRevealEvent);
  if (!ev) {
    diag::Log("launcher reveal event: cannot create");
    return;
  }
  std::thread([ev, &quitting] {
    while (!quitting) {
      if (!ev->Wait(std::chrono::milliseconds(800)) || quitting) continue;
      bool moved = revealLauncherWindow();
      bool found = platform::ActivateWindowByTitle(kLauncherTitle);
      diag::Logf("launcher reveal event found={} moved={}", found, moved);
    }
  }).detach();
}

namespace {
ScreenRect Bounds(int64_t x, int64_t y, int64_t w, int64_t h) {
  auto clamp = [](int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, -1000000, 1000000)); };
  return {clamp(x), clamp(y), clamp(x + w), clamp(y + h)};
}
ScreenRect ClampSize(ScreenRect r) {
  r.Right = r.Left + std::clamp(r.Width(), 280, 4000);
  r.Bottom = r.Top + std::clamp(r.Height(), 240, 3000);
  return r;
}
}  // namespace

void takeLauncherWindowPrefs(App& app, const store::LauncherPrefs& prefs) {
  auto c = app.ctx();
  if (!app.LauncherMode() || !c) return;
  c->SetAlwaysOnTop(prefs.TopMost || prefs.EdgeHide);
  setEdgeHideEnabled(prefs.EdgeHide);
  setLauncherRoundCornerEnabled(prefs.RoundCorner);
}

void applyLauncherWindowPrefs(App& app) {
  auto c = app.ctx();
  auto* d = app.db();
  if (!app.LauncherMode() || !c || !d) return;
  auto& dock = Dock();
  const store::LauncherPrefs prefs = store::GetLauncherPrefs(*d);
  ScreenRect r = Bounds(prefs.WinX, prefs.WinY, prefs.WinW, prefs.WinH);
  if (auto file = launcher::ReadWindowBounds()) r = Bounds(file->X, file->Y, file->W, file->H);
  (void)dock.cacheBounds(r);
  takeLauncherWindowPrefs(app, prefs);
  if (r.Width() < 280 || r.Height() < 240) return;
  const ScreenRect work = dock.desktop.WorkArea(0);
  if (launcher::boundsMostlyOff(r, work)) r = Bounds(work.Left, work.Top + 40, r.Width(), r.Height());
  c->SetSize(r.Width(), r.Height());
  c->SetPosition(r.Left, r.Top);
  dock.desktop.Place(r);
  (void)dock.cacheBounds(r);
  pauseEdgeHide(launcher::dock::kPauseAfterReveal);
  dock.desktop.ReapplyCorners();
}

void saveLauncherBoundsNow(App& app) {
  auto c = app.ctx();
  if (!app.LauncherMode() || !c) return;
  auto& dock = Dock();
  std::optional<ScreenRect> r;
  if (isLauncherEdgeHidden()) {
    r = dock.edge.LastVisibleRect();
  } else if (uint64_t w = dock.desktop.FindLauncherWindow()) {
    r = dock.desktop.WindowRect(w);
  } else {
    auto [x, y] = c->Position();
    auto [width, height] = c->Size();
    r = Bounds(x, y, width, height);
  }
  if (!r) return;
  const ScreenRect b = ClampSize(*r);
  if (dock.cacheBounds(b)) return;
  if (auto st = launcher::WriteWindowBounds(b.Left, b.Top, b.Width(), b.Height()); !st)
    diag::Logf("launcher bounds: {}", st.error().message);
}

Status DockMethods::SaveLauncherWindowBounds(int64_t x, int64_t y, int64_t w, int64_t h) {
  if (auto st = app_.requireUnlock(); !st) return st;
  auto& dock = Dock();
  if (app_.LauncherMode() && isLauncherEdgeHidden()) {
    saveLauncherBoundsNow(app_);
    return {};
  }
  if (launcher::boundsMostlyOff(Bounds(x, y, w, h), dock.desktop.WorkArea(0))) return {};
  const ScreenRect b = ClampSize(Bounds(x, y, w, h));
  if (dock.cacheBounds(b)) return {};
  if (!app_.LauncherMode()) return store::SaveLauncherWindowBounds(*app_.db(), b.Left, b.Top, b.Width(), b.Height());
  auto st = launcher::WriteWindowBounds(b.Left, b.Top, b.Width(), b.Height());
  dock.desktop.ReapplyCorners();
  return st;
}

void DockMethods::PauseLauncherEdgeHide(int64_t ms) {
  if (!app_.LauncherMode()) return;
  pauseEdgeHide(std::chrono::milliseconds(std::clamp<int64_t>(ms, 200, 8000)));
}

void DockMethods::ApplyLauncherRoundCorner(bool on) {
  if (app_.LauncherMode()) setLauncherRoundCornerEnabled(on);
}

void BindDock(shell::Registry& registry, DockMethods& m) {
  registry.Bind("PauseLauncherEdgeHide", &m, &DockMethods::PauseLauncherEdgeHide);
  registry.Bind("ApplyLauncherRoundCorner", &m, &DockMethods::ApplyLauncherRoundCorner);
  registry.Bind("SaveLauncherWindowBounds", &m, &DockMethods::SaveLauncherWindowBounds);
}

void App::applyLauncherPrefs() { applyLauncherWindowPrefs(*this); }
void App::saveLauncherBounds() { saveLauncherBoundsNow(*this); }
// The launcher quitting closes its own window: its bounds are kept before it goes.
void App::closeLauncherWindow() {
  if (launcherMode_) saveLauncherBoundsNow(*this);
  (void)platform::CloseWindowByTitle(kLauncherTitle);
}

}  // namespace app

/*
 * Wraps one display connection, obtained through the X11 module's table, and adds three one-shot
 * helpers on top. Open answers a desktop only once it holds a non-null connection, so the
 * forwarding methods use impl_ without checking it. The helpers each open a connection of their
 * own, pick a window from List, act on it and call Sync before that connection is dropped on
 * return.
 */
#include "platform/x11_windows.h"

#include <cstdlib>

#include "platform/x11_module.h"

namespace platform {

X11Desktop::X11Desktop(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// Defaulted here rather than in the header, which only forward-declares X11Connection: the
// unique_ptr needs the complete type to delete it.
X11Desktop::~X11Desktop() = default;

std::unique_ptr<X11Desktop> X11Desktop::Open() {
  // Without a display the module is not even opened.
  const char* name = std::getenv("DISPLAY");
  // An unset and an empty DISPLAY count alike; returning before X11Client also means nothing is
  // reported on stderr.
  if (!name || !*name) return nullptr;
  const PellmorX11Module* x11 = X11Client();
  if (!x11) return nullptr;
  std::unique_ptr<Impl> impl(x11->open());
  if (!impl) return nullptr;
  // make_unique cannot reach the private constructor, hence the plain new.
  return std::unique_ptr<X11Desktop>(new X11Desktop(std::move(impl)));
}

std::vector<TopLevelWindow> X11Desktop::List() { return impl_->List(); }

std::optional<TopLevelWindow> X11Desktop::FindByTitle(const std::string& title) {
  // Each call asks for a fresh list; among equal titles the first in List's order wins.
  for (auto& w : List())
    if (w.title == title) return w;
  return std::nullopt;
}

std::optional<WindowId> X11Desktop::ActiveWindow() { return impl_->ActiveWindow(); }
bool X11Desktop::WindowManagerRuns() { return impl_->WindowManagerRuns(); }
std::optional<Rect> X11Desktop::Geometry(WindowId w) { return impl_->Geometry(w); }
FrameExtents X11Desktop::Frame(WindowId w) { return impl_->Frame(w); }
bool X11Desktop::IsMinimised(WindowId w) { return impl_->IsMinimised(w); }

bool X11Desktop::Move(WindowId w, long x, long y, long width, long height) {
  // The connection's call returns nothing, so true means the request was handed over, not that the
  // window moved. Activate and Close answer in the same way.
  impl_->Move(w, x, y, width, height);
  return true;
}

bool X11Desktop::Activate(WindowId w) {
  impl_->Activate(w);
  return true;
}

bool X11Desktop::Close(WindowId w) {
  impl_->Close(w);
  return true;
}

void X11Desktop::Sync() { impl_->Sync(); }
std::string X11Desktop::Title(WindowId w) { return impl_->Title(w); }
bool X11Desktop::IsMapped(WindowId w) { return impl_->IsMapped(w); }
std::optional<std::pair<int, int>> X11Desktop::Pointer() { return impl_->Pointer(); }
std::optional<Rect> X11Desktop::WorkArea() { return impl_->WorkArea(); }
std::vector<Rect> X11Desktop::Monitors() { return impl_->Monitors(); }
void X11Desktop::ShapeCorners(WindowId w, int radius) { impl_->ShapeCorners(w, radius); }
void X11Desktop::ShapeToRect(WindowId w, const Rect& part) { impl_->ShapeToRect(w, part); }

namespace {
// Finds the window titled `title` on the display, applies act to it and flushes.
template <class Act>
bool ActOnWindowByTitle(const std::string& title, Act act) {
  auto desk = X11Desktop::Open();
  if (!desk) return false;
  auto w = desk->FindByTitle(title);
  if (!w) return false;
  act(*desk, w->id);
  // The desktop is destroyed on return, so the requests are pushed to the server first.
  desk->Sync();
  return true;
}
}  // namespace

bool ActivateWindowByTitle(const std::string& title) {
  return ActOnWindowByTitle(title, [](auto& desk, auto id) { desk.Activate(id); });
}

bool ActivateWindowOfProcess(int pid) {
  auto desk = X11Desktop::Open();
  // A window whose client gave no process id carries pid 0, so a pid of 0 must not reach the
  // comparison below.
  if (!desk || pid <= 0) return false;
  for (auto& w : desk->List()) {
    // A minimised window qualifies too, since Activate restores it.
    if (w.pid != pid || w.title.empty() || !(w.viewable || w.minimised)) continue;
    desk->Activate(w.id);
    desk->Sync();
    return true;
  }
  return false;
}

bool CloseWindowByTitle(const std::string& title) {
  return ActOnWindowByTitle(title, [](auto& desk, auto id) { desk.Close(id); });
}

}  // namespace platform

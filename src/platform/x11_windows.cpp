#include "platform/x11_windows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/shape.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>

namespace platform {

namespace {

// X errors on our connections (a window that vanished between listing and use) must not end the
// process, as Xlib's default handler would. The handler is process-wide, so errors on the
// toolkit's own connection go on to the handler it installed.
std::mutex gDisplaysMu;
std::set<Display*> gDisplays;
XErrorHandler gPrevious = nullptr;

int OnXError(Display* d, XErrorEvent* e) {
  XErrorHandler chain = nullptr;
  {
    std::lock_guard lock(gDisplaysMu);
    if (gDisplays.count(d)) return 0;
    chain = gPrevious;
  }
  return chain ? chain(d, e) : 0;
}

void Track(Display* d) {
  std::lock_guard lock(gDisplaysMu);
  static bool installed = false;
  if (!installed) {
    gPrevious = XSetErrorHandler(OnXError);
    installed = true;
  }
  gDisplays.insert(d);
}

void Untrack(Display* d) {
  std::lock_guard lock(gDisplaysMu);
  gDisplays.erase(d);
}

}  // namespace

struct X11Desktop::Impl {
  Display* d = nullptr;
  Window root = 0;

  Atom atom(const char* name) { return XInternAtom(d, name, False); }

  // The raw items of a window property of a given type; empty when it is missing.
  std::vector<unsigned long> longs(Window w, const char* name, Atom type) {
    std::vector<unsigned long> out;
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, w, atom(name), 0, 4096, False, type, &actual, &format, &count, &after, &data) ==
            Success &&
        data && format == 32) {
      // Xlib hands 32-bit items out as longs.
      auto* values = reinterpret_cast<unsigned long*>(data);
      out.assign(values, values + count);
    }
    if (data) XFree(data);
    return out;
  }

  std::string text(Window w, const char* name, Atom type) {
    std::string out;
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, w, atom(name), 0, 4096, False, type, &actual, &format, &count, &after, &data) ==
            Success &&
        data && format == 8)
      out.assign(reinterpret_cast<char*>(data), count);
    if (data) XFree(data);
    return out;
  }

  std::string title(Window w) {
    std::string t = text(w, "_NET_WM_NAME", atom("UTF8_STRING"));
    return t.empty() ? text(w, "WM_NAME", XA_STRING) : t;
  }

  bool minimised(Window w) {
    Atom hidden = atom("_NET_WM_STATE_HIDDEN");
    for (unsigned long a : longs(w, "_NET_WM_STATE", XA_ATOM))
      if (a == hidden) return true;
    auto wmState = longs(w, "WM_STATE", atom("WM_STATE"));
    return !wmState.empty() && wmState[0] == IconicState;
  }

  void clientMessage(Window w, const char* type, long a0, long a1 = 0, long a2 = 0, long a3 = 0) {
    XEvent ev;
    std::memset(&ev, 0, sizeof ev);
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = atom(type);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = a0;
    ev.xclient.data.l[1] = a1;
    ev.xclient.data.l[2] = a2;
    ev.xclient.data.l[3] = a3;
    XSendEvent(d, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
  }
};

X11Desktop::X11Desktop(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

X11Desktop::~X11Desktop() {
  if (!impl_ || !impl_->d) return;
  XCloseDisplay(impl_->d);
  Untrack(impl_->d);
}

std::unique_ptr<X11Desktop> X11Desktop::Open() {
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) return nullptr;
  Display* d = XOpenDisplay(name);
  if (!d) return nullptr;
  Track(d);
  auto impl = std::make_unique<Impl>();
  impl->d = d;
  impl->root = DefaultRootWindow(d);
  return std::unique_ptr<X11Desktop>(new X11Desktop(std::move(impl)));
}

std::vector<TopLevelWindow> X11Desktop::List() {
  std::vector<TopLevelWindow> out;
  for (unsigned long w : impl_->longs(impl_->root, "_NET_CLIENT_LIST", XA_WINDOW)) {
    TopLevelWindow t;
    t.id = w;
    auto pid = impl_->longs(w, "_NET_WM_PID", XA_CARDINAL);
    t.pid = pid.empty() ? 0 : static_cast<int>(pid[0]);
    t.title = impl_->title(w);
    XWindowAttributes attr;
    t.viewable = XGetWindowAttributes(impl_->d, w, &attr) && attr.map_state == IsViewable;
    t.minimised = impl_->minimised(w);
    out.push_back(std::move(t));
  }
  return out;
}

std::optional<TopLevelWindow> X11Desktop::FindByTitle(const std::string& title) {
  for (auto& w : List())
    if (w.title == title) return w;
  return std::nullopt;
}

std::optional<WindowId> X11Desktop::ActiveWindow() {
  auto v = impl_->longs(impl_->root, "_NET_ACTIVE_WINDOW", XA_WINDOW);
  if (v.empty() || v[0] == 0) return std::nullopt;
  return v[0];
}

bool X11Desktop::WindowManagerRuns() {
  auto v = impl_->longs(impl_->root, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
  return !v.empty() && v[0] != 0;
}

std::optional<Rect> X11Desktop::Geometry(WindowId w) {
  XWindowAttributes attr;
  if (!XGetWindowAttributes(impl_->d, w, &attr)) return std::nullopt;
  int x = 0, y = 0;
  Window child = 0;
  if (!XTranslateCoordinates(impl_->d, w, impl_->root, 0, 0, &x, &y, &child)) return std::nullopt;
  return Rect{x, y, attr.width, attr.height};
}

FrameExtents X11Desktop::Frame(WindowId w) {
  auto v = impl_->longs(w, "_NET_FRAME_EXTENTS", XA_CARDINAL);
  if (v.size() < 4) return {};
  return FrameExtents{static_cast<long>(v[0]), static_cast<long>(v[1]), static_cast<long>(v[2]),
                      static_cast<long>(v[3])};
}

bool X11Desktop::IsMinimised(WindowId w) { return impl_->minimised(w); }

bool X11Desktop::Move(WindowId w, long x, long y, long width, long height) {
  if (width > 0 && height > 0)
    XMoveResizeWindow(impl_->d, w, static_cast<int>(x), static_cast<int>(y), static_cast<unsigned>(width),
                      static_cast<unsigned>(height));
  else
    XMoveWindow(impl_->d, w, static_cast<int>(x), static_cast<int>(y));
  XFlush(impl_->d);
  return true;
}

bool X11Desktop::Activate(WindowId w) {
  if (impl_->minimised(w)) XMapRaised(impl_->d, w);
  // Source 2: a pager's request, which window managers honour even against focus-stealing rules.
  impl_->clientMessage(w, "_NET_ACTIVE_WINDOW", 2, CurrentTime, 0);
  XRaiseWindow(impl_->d, w);
  XFlush(impl_->d);
  return true;
}

bool X11Desktop::Close(WindowId w) {
  impl_->clientMessage(w, "_NET_CLOSE_WINDOW", CurrentTime, 2);
  XFlush(impl_->d);
  return true;
}

void X11Desktop::Sync() { XSync(impl_->d, False); }

std::string X11Desktop::Title(WindowId w) { return impl_->title(w); }

bool X11Desktop::IsMapped(WindowId w) {
  XWindowAttributes attr;
  return XGetWindowAttributes(impl_->d, w, &attr) && attr.map_state == IsViewable;
}

std::optional<std::pair<int, int>> X11Desktop::Pointer() {
  Window root = 0, child = 0;
  int rx = 0, ry = 0, wx = 0, wy = 0;
  unsigned int mask = 0;
  if (!XQueryPointer(impl_->d, impl_->root, &root, &child, &rx, &ry, &wx, &wy, &mask)) return std::nullopt;
  return std::make_pair(rx, ry);
}

std::optional<Rect> X11Desktop::WorkArea() {
  auto areas = impl_->longs(impl_->root, "_NET_WORKAREA", XA_CARDINAL);
  auto current = impl_->longs(impl_->root, "_NET_CURRENT_DESKTOP", XA_CARDINAL);
  size_t desk = current.empty() ? 0 : current[0];
  if (areas.size() < 4 * (desk + 1)) desk = 0;
  if (areas.size() < 4) return std::nullopt;
  Rect r{static_cast<long>(areas[4 * desk]), static_cast<long>(areas[4 * desk + 1]),
         static_cast<long>(areas[4 * desk + 2]), static_cast<long>(areas[4 * desk + 3])};
  if (r.Width <= 0 || r.Height <= 0) return std::nullopt;
  return r;
}

std::vector<Rect> X11Desktop::Monitors() {
  std::vector<Rect> out;
  int event = 0, error = 0, major = 0, minor = 0;
  if (!XRRQueryExtension(impl_->d, &event, &error) || !XRRQueryVersion(impl_->d, &major, &minor) ||
      (major == 1 && minor < 5))
    return out;
  int n = 0;
  XRRMonitorInfo* monitors = XRRGetMonitors(impl_->d, impl_->root, True, &n);
  for (int i = 0; i < n; ++i)
    if (monitors[i].width > 0 && monitors[i].height > 0)
      out.push_back({monitors[i].x, monitors[i].y, monitors[i].width, monitors[i].height});
  if (monitors) XRRFreeMonitors(monitors);
  return out;
}

void X11Desktop::ShapeCorners(WindowId w, int radius) {
  Display* d = impl_->d;
  int event = 0, error = 0;
  if (!XShapeQueryExtension(d, &event, &error)) return;
  std::string cm = "_NET_WM_CM_S" + std::to_string(DefaultScreen(d));
  bool composited = XGetSelectionOwner(d, impl_->atom(cm.c_str())) != None;
  auto rect = Geometry(w);
  XShapeCombineMask(d, w, ShapeInput, 0, 0, None, ShapeSet);
  if (radius <= 0 || composited || !rect || rect->Width < 2 * radius || rect->Height < 2 * radius) {
    XShapeCombineMask(d, w, ShapeBounding, 0, 0, None, ShapeSet);
    XFlush(d);
    return;
  }
  const auto width = static_cast<unsigned>(rect->Width), height = static_cast<unsigned>(rect->Height);
  const int r = radius, dia = 2 * radius;
  Pixmap mask = XCreatePixmap(d, w, width, height, 1);
  GC gc = XCreateGC(d, mask, 0, nullptr);
  XSetForeground(d, gc, 0);
  XFillRectangle(d, mask, gc, 0, 0, width, height);
  XSetForeground(d, gc, 1);
  XFillRectangle(d, mask, gc, r, 0, width - dia, height);
  XFillRectangle(d, mask, gc, 0, r, width, height - dia);
  const int right = static_cast<int>(width) - dia - 1, bottom = static_cast<int>(height) - dia - 1;
  for (auto [ax, ay] : {std::pair{0, 0}, std::pair{right, 0}, std::pair{0, bottom}, std::pair{right, bottom}})
    XFillArc(d, mask, gc, ax, ay, dia, dia, 0, 360 * 64);
  XShapeCombineMask(d, w, ShapeBounding, 0, 0, mask, ShapeSet);
  XFreeGC(d, gc);
  XFreePixmap(d, mask);
  XFlush(d);
}

void X11Desktop::ShapeToRect(WindowId w, const Rect& part) {
  Display* d = impl_->d;
  int event = 0, error = 0;
  if (!XShapeQueryExtension(d, &event, &error)) return;
  XRectangle r{static_cast<short>(part.Left), static_cast<short>(part.Top),
               static_cast<unsigned short>(std::max(part.Width, 1L)),
               static_cast<unsigned short>(std::max(part.Height, 1L))};
  XShapeCombineRectangles(d, w, ShapeBounding, 0, 0, &r, 1, ShapeSet, Unsorted);
  XShapeCombineRectangles(d, w, ShapeInput, 0, 0, &r, 1, ShapeSet, Unsorted);
  XFlush(d);
}

namespace {
// Finds the window titled `title` on the display, applies act to it and flushes.
template <class Act>
bool ActOnWindowByTitle(const std::string& title, Act act) {
  auto desk = X11Desktop::Open();
  if (!desk) return false;
  auto w = desk->FindByTitle(title);
  if (!w) return false;
  act(*desk, w->id);
  desk->Sync();
  return true;
}
}  // namespace

bool ActivateWindowByTitle(const std::string& title) {
  return ActOnWindowByTitle(title, [](auto& desk, auto id) { desk.Activate(id); });
}

bool ActivateWindowOfProcess(int pid) {
  auto desk = X11Desktop::Open();
  if (!desk || pid <= 0) return false;
  for (auto& w : desk->List()) {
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

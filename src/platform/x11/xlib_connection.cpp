/*
 * Implements X11Connection on Xlib. Window lists, titles and focus are read from window properties
 * through longs and text; moves are direct requests, while activating and closing go as client
 * messages through the root window to the window manager. One process-wide error handler drops
 * errors on the displays in gDisplays, so a vanished window shows up as an empty property or a
 * failed call. Xlib buffers requests, so the methods that change a window flush before they
 * return.
 */
#include "platform/x11/xlib_connection.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/shape.h>

#include <algorithm>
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
  // Called after the lock is released, so a handler that comes back to Track or Untrack does not
  // deadlock.
  return chain ? chain(d, e) : 0;
}

void Track(Display* d) {
  std::lock_guard lock(gDisplaysMu);
  static bool installed = false;
  // Installed once: a second XSetErrorHandler could return OnXError itself, and gPrevious would
  // then make it call itself without end.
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

class XlibConnection final : public X11Connection {
 public:
  explicit XlibConnection(Display* display) : d_(display), root_(DefaultRootWindow(display)) { Track(d_); }
  ~XlibConnection() override {
    // Closing comes before untracking because XCloseDisplay does a last sync, and errors it brings
    // in must still find the display in the set.
    XCloseDisplay(d_);
    Untrack(d_);
  }
  XlibConnection(const XlibConnection&) = delete;
  XlibConnection& operator=(const XlibConnection&) = delete;

  std::vector<TopLevelWindow> List() override {
    std::vector<TopLevelWindow> out;
    for (unsigned long w : longs(root_, "_NET_CLIENT_LIST", XA_WINDOW)) {
      // A window that vanishes during the walk still gets an entry, with pid 0, an empty title and
      // both flags false.
      TopLevelWindow t;
      t.id = w;
      auto pid = longs(w, "_NET_WM_PID", XA_CARDINAL);
      t.pid = pid.empty() ? 0 : static_cast<int>(pid[0]);
      t.title = Title(w);
      t.viewable = IsMapped(w);
      t.minimised = IsMinimised(w);
      out.push_back(std::move(t));
    }
    return out;
  }

  std::optional<WindowId> ActiveWindow() override {
    auto v = longs(root_, "_NET_ACTIVE_WINDOW", XA_WINDOW);
    if (v.empty() || v[0] == 0) return std::nullopt;
    return v[0];
  }

  bool WindowManagerRuns() override {
    auto v = longs(root_, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
    return !v.empty() && v[0] != 0;
  }

  std::optional<Rect> Geometry(WindowId w) override {
    XWindowAttributes attr;
    if (!XGetWindowAttributes(d_, w, &attr)) return std::nullopt;
    int x = 0, y = 0;
    Window child = 0;
    // The attributes give a position relative to the parent, often the window manager's frame, so
    // the window's own origin is translated to the root. A client at (4, 28) in a borderless frame
    // at (100, 50) gives (104, 78).
    if (!XTranslateCoordinates(d_, w, root_, 0, 0, &x, &y, &child)) return std::nullopt;
    return Rect{x, y, attr.width, attr.height};
  }

  FrameExtents Frame(WindowId w) override {
    auto v = longs(w, "_NET_FRAME_EXTENTS", XA_CARDINAL);
    // The property holds left, right, top and bottom, in that order.
    if (v.size() < 4) return {};
    return FrameExtents{static_cast<long>(v[0]), static_cast<long>(v[1]), static_cast<long>(v[2]),
                        static_cast<long>(v[3])};
  }

  bool IsMinimised(WindowId w) override {
    Atom hidden = atom("_NET_WM_STATE_HIDDEN");
    for (unsigned long a : longs(w, "_NET_WM_STATE", XA_ATOM))
      if (a == hidden) return true;
    // The older ICCCM state, for window managers that do not set the hidden atom; the property's
    // type is an atom of the same name.
    auto wmState = longs(w, "WM_STATE", atom("WM_STATE"));
    return !wmState.empty() && wmState[0] == IconicState;
  }

  void Move(WindowId w, long x, long y, long width, long height) override {
    // Without a positive size the window is only moved: X refuses a zero size, and a negative one
    // would turn huge as unsigned.
    if (width > 0 && height > 0)
      XMoveResizeWindow(d_, w, static_cast<int>(x), static_cast<int>(y), static_cast<unsigned>(width),
                        static_cast<unsigned>(height));
    else
      XMoveWindow(d_, w, static_cast<int>(x), static_cast<int>(y));
    XFlush(d_);
  }

  void Activate(WindowId w) override {
    if (IsMinimised(w)) XMapRaised(d_, w);
    // Source 2: a pager's request, which window managers honour even against focus-stealing rules.
    clientMessage(w, "_NET_ACTIVE_WINDOW", 2, CurrentTime, 0);
    XRaiseWindow(d_, w);
    XFlush(d_);
  }

  void Close(WindowId w) override {
    // Time first and source second, the reverse of _NET_ACTIVE_WINDOW.
    clientMessage(w, "_NET_CLOSE_WINDOW", CurrentTime, 2);
    XFlush(d_);
  }

  // Waits until the server has handled everything sent, unlike XFlush; False keeps the queued
  // events.
  void Sync() override { XSync(d_, False); }

  std::string Title(WindowId w) override {
    std::string t = text(w, "_NET_WM_NAME", atom("UTF8_STRING"));
    return t.empty() ? text(w, "WM_NAME", XA_STRING) : t;
  }

  bool IsMapped(WindowId w) override {
    XWindowAttributes attr;
    // IsViewable needs the ancestors mapped too, so a window in an unmapped frame does not count.
    return XGetWindowAttributes(d_, w, &attr) && attr.map_state == IsViewable;
  }

  std::optional<std::pair<int, int>> Pointer() override {
    Window root = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned int mask = 0;
    // Fails when the pointer is on another screen.
    if (!XQueryPointer(d_, root_, &root, &child, &rx, &ry, &wx, &wy, &mask)) return std::nullopt;
    return std::make_pair(rx, ry);
  }

  std::optional<Rect> WorkArea() override {
    auto areas = longs(root_, "_NET_WORKAREA", XA_CARDINAL);
    auto current = longs(root_, "_NET_CURRENT_DESKTOP", XA_CARDINAL);
    size_t desk = current.empty() ? 0 : current[0];
    // Each desktop has four numbers. Desktop 2 starts at index 8 and needs 12 of them; with a
    // shorter list the first desktop's area is used.
    if (areas.size() < 4 * (desk + 1)) desk = 0;
    if (areas.size() < 4) return std::nullopt;
    Rect r{static_cast<long>(areas[4 * desk]), static_cast<long>(areas[4 * desk + 1]),
           static_cast<long>(areas[4 * desk + 2]), static_cast<long>(areas[4 * desk + 3])};
    if (r.Width <= 0 || r.Height <= 0) return std::nullopt;
    return r;
  }

  std::vector<Rect> Monitors() override {
    std::vector<Rect> out;
    int event = 0, error = 0, major = 0, minor = 0;
    // XRRGetMonitors needs RandR 1.5; an older server gives an empty list.
    if (!XRRQueryExtension(d_, &event, &error) || !XRRQueryVersion(d_, &major, &minor) || (major == 1 && minor < 5))
      return out;
    int n = 0;
    XRRMonitorInfo* monitors = XRRGetMonitors(d_, root_, True, &n);
    for (int i = 0; i < n; ++i)
      if (monitors[i].width > 0 && monitors[i].height > 0)
        out.push_back({monitors[i].x, monitors[i].y, monitors[i].width, monitors[i].height});
    if (monitors) XRRFreeMonitors(monitors);
    return out;
  }

  void ShapeCorners(WindowId w, int radius) override {
    int event = 0, error = 0;
    if (!XShapeQueryExtension(d_, &event, &error)) return;
    std::string cm = "_NET_WM_CM_S" + std::to_string(DefaultScreen(d_));
    // A compositing manager owns this selection, _NET_WM_CM_S0 for screen 0.
    bool composited = XGetSelectionOwner(d_, atom(cm.c_str())) != None;
    auto rect = Geometry(w);
    // A None mask removes the input shape, which ShapeToRect may have narrowed.
    XShapeCombineMask(d_, w, ShapeInput, 0, 0, None, ShapeSet);
    // A side shorter than the diameter has no room for two corners, and width - dia below would
    // wrap round as unsigned.
    if (radius <= 0 || composited || !rect || rect->Width < 2 * radius || rect->Height < 2 * radius) {
      XShapeCombineMask(d_, w, ShapeBounding, 0, 0, None, ShapeSet);
      XFlush(d_);
      return;
    }
    const auto width = static_cast<unsigned>(rect->Width), height = static_cast<unsigned>(rect->Height);
    const int r = radius, dia = 2 * radius;
    Pixmap mask = XCreatePixmap(d_, w, width, height, 1);
    GC gc = XCreateGC(d_, mask, 0, nullptr);
    // A new pixmap's contents are undefined, so it is cleared first; the bits then set to 1 are
    // the part of the window that stays.
    XSetForeground(d_, gc, 0);
    XFillRectangle(d_, mask, gc, 0, 0, width, height);
    XSetForeground(d_, gc, 1);
    // Two bars form a cross and four discs fill its corners. For 200 by 100 with radius 10, the
    // bars cover x 10 to 189 and y 10 to 89, and the discs start at x 0 or 179 and y 0 or 79.
    XFillRectangle(d_, mask, gc, r, 0, width - dia, height);
    XFillRectangle(d_, mask, gc, 0, r, width, height - dia);
    const int right = static_cast<int>(width) - dia - 1, bottom = static_cast<int>(height) - dia - 1;
    for (auto [ax, ay] : {std::pair{0, 0}, std::pair{right, 0}, std::pair{0, bottom}, std::pair{right, bottom}})
      XFillArc(d_, mask, gc, ax, ay, dia, dia, 0, 360 * 64);
    XShapeCombineMask(d_, w, ShapeBounding, 0, 0, mask, ShapeSet);
    XFreeGC(d_, gc);
    XFreePixmap(d_, mask);
    XFlush(d_);
  }

  void ShapeToRect(WindowId w, const Rect& part) override {
    int event = 0, error = 0;
    if (!XShapeQueryExtension(d_, &event, &error)) return;
    // Relative to the window's origin. X rectangles are 16-bit, so larger values would be cut; the
    // minimum of 1 keeps the shape from becoming empty.
    XRectangle r{static_cast<short>(part.Left), static_cast<short>(part.Top),
                 static_cast<unsigned short>(std::max(part.Width, 1L)),
                 static_cast<unsigned short>(std::max(part.Height, 1L))};
    XShapeCombineRectangles(d_, w, ShapeBounding, 0, 0, &r, 1, ShapeSet, Unsorted);
    XShapeCombineRectangles(d_, w, ShapeInput, 0, 0, &r, 1, ShapeSet, Unsorted);
    XFlush(d_);
  }

 private:
  // False creates a name the server does not know yet.
  Atom atom(const char* name) { return XInternAtom(d_, name, False); }

  // The raw items of a window property of a given type; empty when it is missing.
  std::vector<unsigned long> longs(Window w, const char* name, Atom type) {
    std::vector<unsigned long> out;
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // The length counts 4-byte units, so at most 4096 items are read, and in text 16384 bytes; the
    // rest is left out. A property of another type yields no items.
    if (XGetWindowProperty(d_, w, atom(name), 0, 4096, False, type, &actual, &format, &count, &after, &data) ==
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
    if (XGetWindowProperty(d_, w, atom(name), 0, 4096, False, type, &actual, &format, &count, &after, &data) ==
            Success &&
        data && format == 8)
      out.assign(reinterpret_cast<char*>(data), count);
    if (data) XFree(data);
    return out;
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
    // Sent to the root with these masks because the window manager listens there; the window field
    // names the target.
    XSendEvent(d_, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
  }

  Display* d_;
  Window root_;
};

}  // namespace

X11Connection* OpenXlibConnection() {
  // XOpenDisplay(nullptr) reads $DISPLAY.
  Display* d = XOpenDisplay(nullptr);
  // The caller owns the connection; null means no display could be opened.
  return d ? new XlibConnection(d) : nullptr;
}

}  // namespace platform

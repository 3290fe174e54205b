#include "platform/display.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace platform {

namespace {

struct DisplayClose {
  void operator()(Display* d) const { XCloseDisplay(d); }
};

// The CARDINAL array of a root-window property; empty when it is not there.
std::vector<long> RootCardinals(Display* d, const char* name) {
  std::vector<long> out;
  Atom prop = XInternAtom(d, name, True);
  if (prop == None) return out;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, DefaultRootWindow(d), prop, 0, 1024, False, XA_CARDINAL, &type, &format, &count, &after,
                         &data) == Success &&
      data && format == 32) {
    // Xlib hands 32-bit properties out as longs.
    auto* values = reinterpret_cast<long*>(data);
    out.assign(values, values + count);
  }
  if (data) XFree(data);
  return out;
}

}  // namespace

std::optional<Rect> DesktopWorkArea() {
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) return std::nullopt;
  std::unique_ptr<Display, DisplayClose> d(XOpenDisplay(name));
  if (!d) return std::nullopt;
  auto areas = RootCardinals(d.get(), "_NET_WORKAREA");
  auto current = RootCardinals(d.get(), "_NET_CURRENT_DESKTOP");
  size_t desk = current.empty() ? 0 : static_cast<size_t>(current[0]);
  if (areas.size() < 4 * (desk + 1)) desk = 0;
  if (areas.size() < 4) return std::nullopt;
  Rect r{areas[4 * desk], areas[4 * desk + 1], areas[4 * desk + 2], areas[4 * desk + 3]};
  if (r.Width <= 0 || r.Height <= 0) return std::nullopt;
  return r;
}

}  // namespace platform

/*
 * Picks the remote-desktop client's window out of the X window list and moves it so that its frame
 * meets the work area's top-left corner. A detached background task joins the two steps: it
 * searches until a placement succeeds, then repeats both for about five seconds. The search and
 * the placement work on the caller's display connection, while the task opens one of its own.
 */
#include "remote/rdp_window.h"

#include <chrono>
#include <thread>

#include "common/text.h"
#include "platform/x11_windows.h"
#include "remote/rdp_pin.h"

namespace remote {

namespace {
constexpr int64_t kMinSessionArea = 120000;

}  // namespace

unsigned long findRDPSessionWindow(platform::X11Desktop& x, int pid, std::string_view host) {
  const std::string h = pellmor::Trim(host);
  unsigned long best = 0;
  int64_t bestArea = 0;
  for (const auto& w : x.List()) {
    if (w.pid != pid || !w.viewable || w.title.empty() || !isRDPSessionTitle(w.title, h)) continue;
    auto r = x.Geometry(w.id);
    if (!r) continue;
    auto f = x.Frame(w.id);
    // Measured with the frame: a 390×280 client area with 5 pixels at the sides and bottom and 25
    // on top gives 400×310 = 124000 and passes the minimum. On equal areas the earlier window
    // stays.
    int64_t area = (r->Width + f.Left + f.Right) * (r->Height + f.Top + f.Bottom);
    if (area < kMinSessionArea || area <= bestArea) continue;
    best = w.id;
    bestArea = area;
  }
  return best;
}

bool placeRDPWindowFlushTopLeft(platform::X11Desktop& x, unsigned long window, std::string_view host, int64_t w,
                                int64_t h) {
  if (!window) return false;
  // The client names its window after the host ("FreeRDP: host"), so the host is part of the
  // check; session titles of the usual form pass without it.
  std::string title = x.Title(window);
  std::string lower = pellmor::ToLowerAscii(title);
  if (!title.empty() && !isRDPSessionTitle(title, pellmor::Trim(host)) && !pellmor::Contains(title, " - 远程桌面") &&
      !pellmor::Contains(lower, " - remote desktop"))
    return false;
  auto client = x.Geometry(window);
  if (!client) return false;
  const auto f = x.Frame(window);
  WindowRect outer{client->Left - f.Left, client->Top - f.Top, client->Left + client->Width + f.Right,
                   client->Top + client->Height + f.Bottom};
  auto b = placeRDPFlushTopLeft(outer, outer, WindowRect{0, 0, client->Width, client->Height}, primaryWorkArea(), w, h);
  if (!b) return false;
  // The box is an outer size, but Move is given the client size: 1282×751 with extents 1, 1, 30
  // and 1 asks for 1280×720.
  return x.Move(window, b->X, b->Y, b->Width - (f.Left + f.Right), b->Height - (f.Top + f.Bottom));
}

void pinRDPWindowFlushTopLeftHost(int pid, const std::string& host, int64_t w, int64_t h) {
  if (pid <= 0) return;
  std::thread([pid, host, w, h] {
    auto x = platform::X11Desktop::Open();
    if (!x) return;
    using namespace std::chrono;
    const auto deadline = steady_clock::now() + seconds(20);
    unsigned long found = 0;
    while (steady_clock::now() < deadline) {
      found = findRDPSessionWindow(*x, pid, host);
      if (found && placeRDPWindowFlushTopLeft(*x, found, host, w, h)) break;
      std::this_thread::sleep_for(milliseconds(150));
    }
    // Zero means the last pass saw no window; one that was found but not placed still goes on to
    // the repeats.
    if (!found) return;
    for (int i = 0; i < 10; ++i) {
      std::this_thread::sleep_for(milliseconds(500));
      // Searched afresh, so a window recreated under another id is followed.
      found = findRDPSessionWindow(*x, pid, host);
      if (!found) return;
      (void)placeRDPWindowFlushTopLeft(*x, found, host, w, h);
    }
  }).detach();
}

}  // namespace remote

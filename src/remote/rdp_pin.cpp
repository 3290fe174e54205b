#include "remote/rdp_pin.h"

#include <algorithm>
#include <string>

#include "common/text.h"

namespace remote {

namespace {}  // namespace

bool isRDPSessionTitle(std::string_view title, std::string_view host) {
  std::string t = pellmor::Trim(title);
  if (t.empty()) return false;
  std::string lower = pellmor::ToLowerAscii(t);
  if (t == "远程桌面连接" || lower == "remote desktop connection" || pellmor::Contains(t, "正在连接") ||
      pellmor::Contains(lower, "connecting") || pellmor::EndsWith(t, "远程桌面连接") ||
      pellmor::EndsWith(lower, "remote desktop connection"))
    return false;
  if ((pellmor::Contains(t, " - 远程桌面") || pellmor::Contains(lower, " - remote desktop")) &&
      (host.empty() || pellmor::Contains(t, host)))
    return true;
  return !host.empty() && pellmor::Contains(t, host) && !pellmor::Contains(t, "连接");
}

std::optional<WindowBounds> placeRDPFlushTopLeft(const WindowRect& window, const std::optional<WindowRect>& frame,
                                                 const WindowRect& client, const WorkArea& work, int64_t w, int64_t h) {
  if (client.Width() < 100 || client.Height() < 100) return std::nullopt;
  // A known frame is measured as it is: a window manager's frame has no invisible border.
  const WindowRect& f = frame ? *frame : window;
  int64_t dx = std::max<int64_t>(f.Left - window.Left, 0);
  if (dx == 0 && !frame) dx = 7;
  int64_t dy = std::max<int64_t>(f.Top - window.Top, 0);
  int64_t rw = w > 0 ? w : 1600, rh = h > 0 ? h : 900;
  int64_t outerW = std::max(rw + (window.Width() - client.Width()), rw);
  int64_t outerH = std::max(rh + (window.Height() - client.Height()), rh);
  return WindowBounds{work.Left - dx, work.Top - dy, std::min(outerW, work.Width + 2 * dx),
                      std::min(outerH, work.Height + dy)};
}

}  // namespace remote

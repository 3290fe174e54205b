#pragma once
// Where a remote-desktop client window goes so its visible frame touches the top-left corner of
// the work area: which window titles are session windows, and the arithmetic of the move.
// Finding and moving the window itself belongs to the native window back end.
#include <cstdint>
#include <optional>
#include <string_view>

#include "remote/rdp.h"

namespace remote {

// A session window's title (not the connecting dialog's) for the host; an empty host accepts
// any session title.
[[nodiscard]] bool isRDPSessionTitle(std::string_view title, std::string_view host);

struct WindowRect {
  int64_t Left = 0, Top = 0, Right = 0, Bottom = 0;
  [[nodiscard]] int64_t Width() const { return Right - Left; }
  [[nodiscard]] int64_t Height() const { return Bottom - Top; }
};
struct WindowBounds {
  int64_t X = 0, Y = 0, Width = 0, Height = 0;
};

// The new bounds of a window with outer rectangle `window`, visible frame `frame` and client
// area `client`, asked to show a w×h desktop (≤ 0: 1600×900). An unknown frame is taken as the
// outer rectangle with a side border of 7 pixels lying outside the screen. Nothing when the
// client area is below 100 pixels either way.
[[nodiscard]] std::optional<WindowBounds> placeRDPFlushTopLeft(const WindowRect& window,
                                                               const std::optional<WindowRect>& frame,
                                                               const WindowRect& client, const WorkArea& work,
                                                               int64_t w, int64_t h);

}  // namespace remote

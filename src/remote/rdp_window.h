#pragma once
// The remote-desktop client's session window on the X display: found among the windows of the
// client's process by its title, and kept flush at the work area's top-left corner while the
// client settles its window.
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {
class X11Desktop;
}

namespace remote {

// The largest visible session window of the process (at least 120000 square pixels) whose title
// fits the host; 0 when there is none.
[[nodiscard]] unsigned long findRDPSessionWindow(platform::X11Desktop& x, int pid, std::string_view host);
// Moves the session window so its frame touches the work area's top-left corner, sized to a
// w×h desktop plus its frame; false when it was not moved.
bool placeRDPWindowFlushTopLeft(platform::X11Desktop& x, unsigned long window, std::string_view host, int64_t w,
                                int64_t h);
// Returns at once. For up to 20 s a background task looks for the session window and places
// it; once placed it places it again ten times at half-second intervals, stopping when the
// window is gone. Nothing for a process id ≤ 0 or without a display.
void pinRDPWindowFlushTopLeftHost(int pid, const std::string& host, int64_t w, int64_t h);

}  // namespace remote

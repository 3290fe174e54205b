// Pinning the remote-desktop client's window, on a private Xvfb display with openbox. No
// remote-desktop server can run here, so the client's session window is a stand-in window of
// the test carrying its own process id and the client's title.
#include <cstdlib>

#include "api/x_session.h"
#include "platform/x11_windows.h"
#include "remote/rdp_window.h"

namespace apitest {
namespace {

// The frame's outer top-left corner and the client size of the window with this title.
struct Placed {
  long left = 0, top = 0, width = 0, height = 0;
  bool operator==(const Placed&) const = default;
};
std::optional<Placed> PlacedOf(const std::string& title) {
  auto x = platform::X11Desktop::Open();
  auto w = x ? x->FindByTitle(title) : std::nullopt;
  auto r = w ? x->Geometry(w->id) : std::nullopt;
  if (!r) return std::nullopt;
  auto f = x->Frame(w->id);
  return Placed{r->Left - f.Left, r->Top - f.Top, r->Width, r->Height};
}

bool WaitForPlaced(const std::string& title, const Placed& want, std::chrono::milliseconds limit) {
  auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (PlacedOf(title) == want) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
  }
  return false;
}

TEST(RdpPin, SessionWindowIsPlacedFlushTopLeftAndKeptThere) {
  XSession x;
  ASSERT_TRUE(x.Ready()) << "Xvfb did not start";
  ::setenv("DISPLAY", x.Display().c_str(), 1);
  const std::string title = "FreeRDP: 10.0.0.7";
  pid_t client = x.OpenWindow(title, 300, 200, 1024, 768);
  // The window manager lists the mapped window a moment later.
  std::optional<Placed> before;
  for (int i = 0; i < 250 && !(before = PlacedOf(title)); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(before);
  ASSERT_NE(before->left, 0);

  remote::pinRDPWindowFlushTopLeftHost(client, "10.0.0.7", 1024, 768);
  // The work area is the whole 1920×1080 screen: the frame goes to 0, 0, the desktop keeps its size.
  const Placed want{0, 0, 1024, 768};
  EXPECT_TRUE(WaitForPlaced(title, want, std::chrono::seconds(3)));

  // The client moving its window while the session starts: it is put back.
  ASSERT_TRUE(x.Run("xdotool search --name '" + title + "' windowmove 500 300"));
  EXPECT_TRUE(WaitForPlaced(title, want, std::chrono::seconds(2)));

  // Gone: the task ends without touching anything else.
  x.CloseWindow(client);
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
}

}  // namespace
}  // namespace apitest

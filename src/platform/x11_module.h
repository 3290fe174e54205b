#pragma once
// The X11 client libraries (libX11, libxcb and the extensions with what they pull in) live in a
// module of their own (x11/, built as pellmor-x11.so): linked in, the loader maps and relocates
// them in every start, though most processes never speak to a display. The module is opened on
// the first display connection and reached through the one table below; X11Desktop forwards to
// the connection it answers.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/x11_windows.h"

namespace platform {

// Raised whenever the table or X11Connection changes shape: a module of another build is refused.
inline constexpr unsigned kX11ModuleAbi = 1;
inline constexpr const char* kX11ModuleName = "pellmor-x11.so";

// One display connection; X11Desktop documents each call.
class X11Connection {
 public:
  virtual ~X11Connection() = default;
  virtual std::vector<TopLevelWindow> List() = 0;
  virtual std::optional<WindowId> ActiveWindow() = 0;
  virtual bool WindowManagerRuns() = 0;
  virtual std::optional<Rect> Geometry(WindowId w) = 0;
  virtual FrameExtents Frame(WindowId w) = 0;
  virtual bool IsMinimised(WindowId w) = 0;
  virtual void Move(WindowId w, long x, long y, long width, long height) = 0;
  virtual void Activate(WindowId w) = 0;
  virtual void Close(WindowId w) = 0;
  virtual void Sync() = 0;
  virtual std::string Title(WindowId w) = 0;
  virtual bool IsMapped(WindowId w) = 0;
  virtual std::optional<std::pair<int, int>> Pointer() = 0;
  virtual std::optional<Rect> WorkArea() = 0;
  virtual std::vector<Rect> Monitors() = 0;
  virtual void ShapeCorners(WindowId w, int radius) = 0;
  virtual void ShapeToRect(WindowId w, const Rect& part) = 0;
};

}  // namespace platform

struct PellmorX11Module {
  unsigned abi;  // kX11ModuleAbi of the module's build
  // Connects to $DISPLAY; null when the display cannot be reached. The caller owns the answer.
  platform::X11Connection* (*open)();
};

// The module's one exported symbol. Test programs link the module's objects in, and the program
// then uses that copy instead of opening the module (a weak reference: null in the program itself).
extern "C" const PellmorX11Module* pellmor_x11_module();

namespace platform {

// The module, opened on the first call (thread-safe, once); null when it is missing, does not load
// or is of another build, which the first call reports on stderr.
[[nodiscard]] const PellmorX11Module* X11Client();

}  // namespace platform

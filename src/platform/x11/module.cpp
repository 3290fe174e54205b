// The X11 module (pellmor-x11.so): the only code that links the X11 client libraries.
#include "platform/x11/xlib_connection.h"
#include "platform/x11_module.h"

namespace platform {

namespace {

constexpr PellmorX11Module kModule{kX11ModuleAbi, OpenXlibConnection};

}  // namespace

}  // namespace platform

extern "C" __attribute__((visibility("default"))) const PellmorX11Module* pellmor_x11_module() {
  return &platform::kModule;
}

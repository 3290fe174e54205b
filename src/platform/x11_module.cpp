#include "platform/x11_module.h"

#include <cstdio>

#include "platform/module.h"

// Defined only where the module's objects are linked in (test programs).
extern "C" const PellmorX11Module* pellmor_x11_module() __attribute__((weak));

namespace platform {

const PellmorX11Module* X11Client() {
  // Said once: without the module the program carries on as without a display.
  static const PellmorX11Module* client = [] {
    auto c =
        ClientTable(pellmor_x11_module, kX11ModuleName, "pellmor_x11_module", kX11ModuleAbi, "桌面窗口功能不可用：");
    if (!c) std::fprintf(stderr, "%s\n", c.error().message.c_str());
    return c ? *c : nullptr;
  }();
  return client;
}

}  // namespace platform

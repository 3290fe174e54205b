#include "platform/x11_module.h"

#include <cstdio>
#include <mutex>

#include "platform/module.h"

// Defined only where the module's objects are linked in (test programs).
extern "C" const PellmorX11Module* pellmor_x11_module() __attribute__((weak));

namespace platform {

const PellmorX11Module* X11Client() {
  static std::once_flag once;
  static const PellmorX11Module* client = nullptr;
  std::call_once(once, [] {
    if (pellmor_x11_module) {
      client = pellmor_x11_module();
      return;
    }
    auto opened = OpenModuleTable<PellmorX11Module>(kX11ModuleName, "pellmor_x11_module", kX11ModuleAbi);
    // Without the module the program carries on as without a display.
    if (opened)
      client = *opened;
    else
      std::fprintf(stderr, "桌面窗口功能不可用：%s\n", opened.error().message.c_str());
  });
  return client;
}

}  // namespace platform

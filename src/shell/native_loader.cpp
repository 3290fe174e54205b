// Opens the native window's module. Only the process that is about to show the window calls
// this, so every other start (headless, browser, the second start, the askpass helper) never maps
// the window toolkit.
#include "platform/module.h"
#include "shell/native.h"

namespace shell {

pellmor::Expected<const PellmorNativeModule*> LoadNativeModule() {
  auto table = platform::OpenModule(kNativeModuleName, "pellmor_native_module");
  if (!table) return pellmor::Fail("原生窗口不可用：" + table.error().message);
  auto module = static_cast<const PellmorNativeModule*>(*table);
  if (module->abi != kNativeModuleAbi || module->configSize != sizeof(NativeConfig) || !module->openDisplay ||
      !module->openWindow)
    return pellmor::Fail("原生窗口不可用：模块 " + std::string(kNativeModuleName) + " 与本程序的版本不符");
  return module;
}

}  // namespace shell

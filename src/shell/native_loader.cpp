// Opens the native window's module. Only the process that is about to show the window calls
// this, so every other start (headless, browser, the second start, the askpass helper) never maps
// the window toolkit.
#include "platform/module.h"
#include "shell/native.h"

namespace shell {

pellmor::Expected<const PellmorNativeModule*> LoadNativeModule() {
  auto entry = platform::OpenModule(kNativeModuleName, "pellmor_native_module");
  if (!entry) return pellmor::Fail("原生窗口不可用：" + entry.error().message);
  const PellmorNativeModule* module = reinterpret_cast<decltype(&pellmor_native_module)>(*entry)();
  if (!module || module->abi != kNativeModuleAbi || module->configSize != sizeof(NativeConfig) ||
      !module->openDisplay || !module->openWindow)
    return pellmor::Fail("原生窗口不可用：模块 " + std::string(kNativeModuleName) + " 与本程序的版本不符");
  return module;
}

}  // namespace shell

#include "platform/module.h"

#include <dlfcn.h>

#include "platform/files.h"

namespace platform {

pellmor::Expected<void*> OpenModule(const std::string& name, const char* entry) {
  std::string exeDir = ExeDir();
  std::string path = JoinPath(exeDir, name);
  if (!FileExists(path)) {
    std::string installed = JoinPath(DirName(exeDir), "lib/pellmor/" + name);
    if (!FileExists(installed)) return pellmor::Fail("找不到模块 " + path);
    path = installed;
  }
  // Never closed: threads and callbacks of the libraries it pulled in outlive any handle, and the
  // window toolkit does not take being unloaded.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = dlerror();
    return pellmor::Fail("模块 " + path + " 无法加载：" + (why ? why : "dlopen"));
  }
  void* symbol = dlsym(handle, entry);
  if (!symbol) return pellmor::Fail("模块 " + path + " 与本程序的版本不符");
  return symbol;
}

}  // namespace platform

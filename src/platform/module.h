#pragma once
// The program's own modules: shared objects that carry heavy libraries (the window toolkit, the
// database clients), opened only by a process that needs them so every other start stays small.
#include <mutex>
#include <string>

#include "common/expected.h"

namespace platform {

// Opens <name> beside the executable, else in <prefix>/lib/pellmor/ where a package installs it,
// and answers the address of its entry function (extern "C"), which the caller casts to the
// entry's own type before calling it. The module stays loaded for the life of the process. An
// error (in the user's words, naming the file) when it is missing, does not load or has no such
// entry.
[[nodiscard]] pellmor::Expected<void*> OpenModule(const std::string& name, const char* entry);

// The table a module's entry function (no arguments) answers, when its first member `abi` is the
// number this build expects: a module of another build is refused with an error naming the file.
template <class Table>
[[nodiscard]] pellmor::Expected<const Table*> OpenModuleTable(const std::string& name, const char* entry,
                                                              unsigned abi) {
  auto fn = OpenModule(name, entry);
  if (!fn) return tl::unexpected(fn.error());
  const Table* table = reinterpret_cast<const Table* (*)()>(*fn)();
  if (!table || table->abi != abi) return pellmor::Fail("模块 " + name + " 与本程序的版本不符");
  return table;
}

// A client module's table, settled once per process (thread-safe): the copy linked in when
// `linkedIn` is not null (test programs link the client's objects in; the program declares the
// entry as a weak reference), else the module opened; its error then starts with `unavailable`
// ("Redis 客户端不可用：").
template <class Table>
[[nodiscard]] pellmor::Expected<const Table*> ClientTable(const Table* (*linkedIn)(), const std::string& name,
                                                          const char* entry, unsigned abi, const char* unavailable) {
  static std::once_flag once;
  static pellmor::Expected<const Table*> table = pellmor::Fail("");
  std::call_once(once, [&] {
    if (linkedIn) {
      table = linkedIn();
      return;
    }
    auto opened = OpenModuleTable<Table>(name, entry, abi);
    if (opened)
      table = opened;
    else
      table = pellmor::Fail(unavailable + opened.error().message);
  });
  return table;
}

}  // namespace platform

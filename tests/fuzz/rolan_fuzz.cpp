// Rolan data files are outside input: parsing and building the import list must finish on any
// bytes, and every entry built has a target and a group.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "launcher/rolan.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  auto groups = launcher::ParseRolanDataJSON(input);
  if (!groups) return 0;
  for (const auto& item : launcher::BuildRolanImport(*groups, "/media/usb", "/media/usb/Rolan"))
    if (item.Path.empty() || item.Group.empty() || item.WorkDir.empty()) __builtin_trap();
  return 0;
}

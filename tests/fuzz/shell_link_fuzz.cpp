// Shortcut files come from anywhere the user browses: both readers must finish on any bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "launcher/shortcut.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (auto link = launcher::ParseShellLink(input)) {
    // Every text is cut from the input: it can never outgrow a UTF-8 rendering of it.
    const size_t bound = 4 * size;
    if (link->Target.size() > bound || link->Arguments.size() > bound || link->IconLocation.size() > bound)
      __builtin_trap();
  }
  (void)launcher::ParseDesktopEntry(input);
  return 0;
}

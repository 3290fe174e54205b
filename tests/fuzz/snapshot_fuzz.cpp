// The launcher reads a snapshot file that another process writes and anyone with access to the
// cache folder can change, and the window-bounds file beside it. No content may crash them, and a
// snapshot that decodes must come back unchanged through another write and read.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "launcher/snapshot.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  if (auto s = launcher::DecodeSnapshot(input)) {
    const std::string once = launcher::EncodeSnapshot(*s);
    auto again = launcher::DecodeSnapshot(once);
    if (!again || launcher::EncodeSnapshot(*again) != once) __builtin_trap();
    // Nothing the writer puts out may close a script element of a page that embeds it.
    if (once.find_first_of("<>&") != std::string::npos) __builtin_trap();
  }

  if (auto b = launcher::DecodeWindowBounds(input)) {
    if (b->W < 280 || b->H < 240) __builtin_trap();
  }
  return 0;
}

// Password exports come from browsers and viewer tools in many shapes and encodings.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "store/vault_parse.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  for (const auto& p : store::parsePasswordsCSV(input)) {
    // Records without URL, user name and password are skipped; the title falls back to the URL.
    if (p.url.empty() && p.username.empty() && p.password.empty()) __builtin_trap();
    if (p.title.empty() && !p.url.empty()) __builtin_trap();
  }
  (void)store::normCSVHeader(input);
  return 0;
}

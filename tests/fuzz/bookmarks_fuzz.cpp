// Bookmark files come from other programs and from users; the reader must finish on anything.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "store/vault_parse.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  for (const auto& b : store::parseBookmarksHTML(input)) {
    // Links without an address are dropped, titles fall back to the address, and every link
    // lands in some group of bounded length.
    if (b.url.empty() || b.title.empty() || b.group.empty()) __builtin_trap();
    if (b.group.size() > store::kMaxBookmarkGroupBytes) __builtin_trap();
  }
  (void)store::cleanBookmarkText(input);
  return 0;
}

// Pictures reach the exporter as data URLs or bare Base64 from the page; names and note HTML
// come from the user. None of it may crash the export helpers.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "store/vault_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  if (auto image = store::decodeImageDataURL(input)) {
    const std::string& ext = image->extension;
    if (image->bytes.empty()) __builtin_trap();
    if (ext != ".png" && ext != ".gif" && ext != ".webp" && ext != ".jpg") __builtin_trap();
  }

  const std::string name = store::SafeFileName(input);
  if (name.empty() || name.find_first_of("<>:\"/\\|?*") != std::string::npos) __builtin_trap();
  size_t chars = 0;
  for (unsigned char c : name) {
    if (c < 0x20) __builtin_trap();
    if ((c & 0xC0) != 0x80) ++chars;
  }
  if (chars > 80) __builtin_trap();

  const std::string page = store::BuildNoteExportHTML(input, input, input, input, input);
  // The name is escaped: nothing in the heading may open a tag.
  const size_t h1 = page.find("<h1>");
  const size_t h1End = page.find("</h1>", h1);
  if (h1 == std::string::npos || h1End == std::string::npos) __builtin_trap();
  if (page.find('<', h1 + 4) != h1End) __builtin_trap();
  return 0;
}

// Program files, icon files and any file scanned for embedded GIFs come from wherever the user
// points a launcher item. No such file may crash the readers, loop, or take memory beyond the
// picture size cap.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "launcher/icon_image.h"
#include "launcher/icon_resources.h"
#include "launcher/icons.h"

namespace {

void check(const std::optional<launcher::RGBAImage>& img) {
  if (!img) return;
  if (img->width == 0 || img->height == 0 || img->width > launcher::kMaxIconSide ||
      img->height > launcher::kMaxIconSide || img->px.size() != size_t(img->width) * img->height * 4)
    __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  for (uint32_t index = 0; index < 3; ++index) check(launcher::PEIconImage(input, index, 48));
  check(launcher::ICOImage(input, 32));
  check(launcher::DecodeGIFFirstFrame(input));
  auto scan = launcher::scanEmbeddedGIF(input);
  if (scan.decoded > launcher::kMaxEmbeddedGIFDecodes) __builtin_trap();
  if (!scan.png.empty()) check(launcher::DecodePNG(scan.png));
  return 0;
}

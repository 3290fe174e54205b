/*
 * Forwards decoding and encoding to the codec's table and scales pictures with code of its own.
 * The wrappers fetch the table through IconCodec, whose local static keeps the first outcome, a
 * failure included, so loading is not tried again. A failed load gives callers the same empty
 * result as a bad picture.
 */
#include "launcher/icon_image.h"

#include <algorithm>
#include <cstdio>

#include "launcher/icon_codec.h"
#include "platform/module.h"

// Defined only where the codec is linked in (test programs).
extern "C" const PellmorIconsModule* pellmor_icons_module() __attribute__((weak));

namespace launcher {

pellmor::Expected<const PellmorIconsModule*> IconCodec() {
  // Said once: without the module every picture is one that does not decode, so items keep their
  // stored icons and new ones get none.
  static const auto codec = [] {
    auto c = platform::ClientTable(pellmor_icons_module, kIconsModuleName, "pellmor_icons_module", kIconsModuleAbi,
                                   "图标功能不可用：");
    if (!c) std::fprintf(stderr, "%s\n", c.error().message.c_str());
    return c;
  }();
  return codec;
}

std::optional<RGBAImage> DecodePNG(std::string_view bytes) {
  auto codec = IconCodec();
  return codec ? (*codec)->decodePNG(bytes) : std::nullopt;
}

std::string EncodePNG(const RGBAImage& img) {
  auto codec = IconCodec();
  return codec ? (*codec)->encodePNG(img) : std::string();
}

std::optional<RGBAImage> DecodeGIFFirstFrame(std::string_view bytes) {
  auto codec = IconCodec();
  return codec ? (*codec)->decodeGIFFirstFrame(bytes) : std::nullopt;
}

RGBAImage ScaleImage(const RGBAImage& src, uint32_t width, uint32_t height) {
  RGBAImage out = MakeImage(width, height);
  if (src.empty() || width == 0 || height == 0) return out;
  for (uint32_t y = 0; y < height; ++y) {
    uint32_t y0 = uint32_t(uint64_t(y) * src.height / height);
    // The box of source rows is rounded outward: 5 rows to 2 gives rows 0-2 and 2-4, sharing row
    // 2. Enlarging 2 to 4 gives boxes of one row, which is the nearest neighbour.
    uint32_t y1 = std::max(y0 + 1, uint32_t((uint64_t(y + 1) * src.height + height - 1) / height));
    for (uint32_t x = 0; x < width; ++x) {
      uint32_t x0 = uint32_t(uint64_t(x) * src.width / width);
      uint32_t x1 = std::max(x0 + 1, uint32_t((uint64_t(x + 1) * src.width + width - 1) / width));
      uint64_t r = 0, g = 0, b = 0, a = 0, n = 0;
      for (uint32_t sy = y0; sy < y1 && sy < src.height; ++sy) {
        for (uint32_t sx = x0; sx < x1 && sx < src.width; ++sx) {
          const uint8_t* p = src.at(sx, sy);
          // Colours are weighted by alpha so that transparent pixels add none: opaque red beside a
          // clear pixel gives red 255 at alpha 128, not a darker red.
          r += uint64_t(p[0]) * p[3];
          g += uint64_t(p[1]) * p[3];
          b += uint64_t(p[2]) * p[3];
          a += p[3];
          ++n;
        }
      }
      uint8_t* q = out.at(x, y);
      // The pixel stays transparent black, and the divisions by a below are avoided.
      if (a == 0) continue;
      q[0] = uint8_t((r + a / 2) / a);
      q[1] = uint8_t((g + a / 2) / a);
      q[2] = uint8_t((b + a / 2) / a);
      q[3] = uint8_t((a + n / 2) / n);
    }
  }
  return out;
}

}  // namespace launcher

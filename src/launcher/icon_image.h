#pragma once
// Decoded pictures for icon work: 8-bit RGBA (not premultiplied) with PNG and GIF coding through
// libpng and giflib (in the module of icon_codec.h; without it nothing decodes or encodes).
// Decoders refuse pictures larger than kMaxIconSide on either side before any pixel memory is
// taken, so a header claiming billions of pixels costs nothing.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace launcher {

inline constexpr uint32_t kMaxIconSide = 1024;

struct RGBAImage {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> px;  // width * height * 4 bytes, rows top-down

  [[nodiscard]] bool empty() const { return width == 0 || height == 0; }
  [[nodiscard]] uint8_t* at(uint32_t x, uint32_t y) { return &px[(size_t(y) * width + x) * 4]; }
  [[nodiscard]] const uint8_t* at(uint32_t x, uint32_t y) const { return &px[(size_t(y) * width + x) * 4]; }
};

[[nodiscard]] inline RGBAImage MakeImage(uint32_t width, uint32_t height) {
  RGBAImage img;
  img.width = width;
  img.height = height;
  img.px.assign(size_t(width) * height * 4, 0);
  return img;
}
[[nodiscard]] std::optional<RGBAImage> DecodePNG(std::string_view bytes);
// Empty when encoding fails.
[[nodiscard]] std::string EncodePNG(const RGBAImage& img);
// The first frame of a GIF (transparency of its graphic control block applied).
[[nodiscard]] std::optional<RGBAImage> DecodeGIFFirstFrame(std::string_view bytes);
// Resampled to width x height: area average (in premultiplied form) when shrinking, nearest
// neighbour when enlarging.
[[nodiscard]] RGBAImage ScaleImage(const RGBAImage& src, uint32_t width, uint32_t height);

}  // namespace launcher

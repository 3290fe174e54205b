// The icon picture module (pellmor-icons.so): the only code that links libpng and giflib.
#include <gif_lib.h>
#include <png.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "launcher/icon_codec.h"

namespace launcher {

namespace {

// The header is read first, so both sides are known and checked before MakeImage takes memory.
// Each failure after a successful begin goes through png_image_free, which releases what libpng
// still holds.
std::optional<RGBAImage> decodePNG(std::string_view bytes) {
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&img, bytes.data(), bytes.size())) return std::nullopt;
  if (img.width == 0 || img.height == 0 || img.width > kMaxIconSide || img.height > kMaxIconSide) {
    png_image_free(&img);
    return std::nullopt;
  }
  // Set after the header is read, this makes libpng convert palette, grey and 16-bit pictures to
  // four 8-bit channels, the layout out.px is sized for.
  img.format = PNG_FORMAT_RGBA;
  RGBAImage out = MakeImage(img.width, img.height);
  if (!png_image_finish_read(&img, nullptr, out.px.data(), 0, nullptr)) {
    png_image_free(&img);
    return std::nullopt;
  }
  return out;
}

std::string encodePNG(const RGBAImage& src) {
  // libpng is handed only a pointer and reads width * height * 4 bytes from it, so a px of another
  // length must stop here.
  if (src.empty() || src.px.size() != size_t(src.width) * src.height * 4) return {};
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  img.width = src.width;
  img.height = src.height;
  img.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  // With a null buffer the call only works out the size; the second call writes the bytes and sets
  // size to what it wrote.
  if (!png_image_write_to_memory(&img, nullptr, &size, 0, src.px.data(), 0, nullptr)) return {};
  std::string out(size, '\0');
  if (!png_image_write_to_memory(&img, out.data(), &size, 0, src.px.data(), 0, nullptr)) return {};
  out.resize(size);
  return out;
}

struct GifSource {
  std::string_view bytes;
  size_t off = 0;
};

int readGif(GifFileType* gif, GifByteType* buf, int len) {
  auto* src = static_cast<GifSource*>(gif->UserData);
  // off stays at or below the size because n is capped by what remains. At the end of the input n
  // is 0, and the short count tells giflib that the data ran out.
  size_t n = std::min(size_t(std::max(len, 0)), src->bytes.size() - src->off);
  std::memcpy(buf, src->bytes.data() + src->off, n);
  src->off += n;
  return int(n);
}

struct GifCloser {
  void operator()(GifFileType* gif) const {
    int err = 0;
    DGifCloseFile(gif, &err);
  }
};

// Rows of an interlaced frame arrive in four passes: every 8th from 0, every 8th from 4, every
// 4th from 2, every 2nd from 1.
std::vector<uint32_t> rowOrder(uint32_t height, bool interlaced) {
  // Height 10 interlaced gives 0, 8, then 4, then 2, 6, then 1, 3, 5, 7, 9: each row once.
  std::vector<uint32_t> rows;
  rows.reserve(height);
  if (!interlaced) {
    for (uint32_t y = 0; y < height; ++y) rows.push_back(y);
    return rows;
  }
  constexpr uint32_t start[] = {0, 4, 2, 1};
  constexpr uint32_t step[] = {8, 8, 4, 2};
  for (int pass = 0; pass < 4; ++pass)
    for (uint32_t y = start[pass]; y < height; y += step[pass]) rows.push_back(y);
  return rows;
}

std::optional<RGBAImage> decodeGIFFirstFrame(std::string_view bytes) {
  GifSource src{bytes};
  int err = 0;
  std::unique_ptr<GifFileType, GifCloser> gif(DGifOpen(&src, readGif, &err));
  if (!gif) return std::nullopt;
  // This is -1, which no colour index equals, so a frame without a graphic control block stays
  // fully opaque.
  int transparent = NO_TRANSPARENT_COLOR;
  for (;;) {
    GifRecordType type;
    if (DGifGetRecordType(gif.get(), &type) == GIF_ERROR) return std::nullopt;
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* ext = nullptr;
      if (DGifGetExtension(gif.get(), &code, &ext) == GIF_ERROR) return std::nullopt;
      // An extension is a chain of sub-blocks: ext[0] is the length and the data starts at ext +
      // 1. The chain must be read to its end before the next record can be fetched.
      while (ext != nullptr) {
        GraphicsControlBlock gcb{};
        if (code == GRAPHICS_EXT_FUNC_CODE && ext[0] >= 4 && DGifExtensionToGCB(ext[0], ext + 1, &gcb) == GIF_OK)
          transparent = gcb.TransparentColor;
        if (DGifGetExtensionNext(gif.get(), &ext) == GIF_ERROR) return std::nullopt;
      }
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE) return std::nullopt;
    if (DGifGetImageDesc(gif.get()) == GIF_ERROR) return std::nullopt;
    const GifImageDesc& desc = gif->Image;
    if (desc.Width <= 0 || desc.Height <= 0 || uint32_t(desc.Width) > kMaxIconSide ||
        uint32_t(desc.Height) > kMaxIconSide)
      return std::nullopt;
    // A frame's own colour map takes precedence over the one shared by the whole file.
    const ColorMapObject* cmap = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
    if (cmap == nullptr || cmap->Colors == nullptr) return std::nullopt;
    RGBAImage out = MakeImage(uint32_t(desc.Width), uint32_t(desc.Height));
    std::vector<GifPixelType> line(out.width);
    // Lines come in stream order; y says which row of the picture each belongs to.
    for (uint32_t y : rowOrder(out.height, desc.Interlace)) {
      if (DGifGetLine(gif.get(), line.data(), int(out.width)) == GIF_ERROR) return std::nullopt;
      for (uint32_t x = 0; x < out.width; ++x) {
        int idx = line[x];
        // Also keeps the Colors lookup below inside the map.
        if (idx >= cmap->ColorCount) return std::nullopt;
        uint8_t* p = out.at(x, y);
        if (idx == transparent) continue;  // stays transparent black
        p[0] = cmap->Colors[idx].Red;
        p[1] = cmap->Colors[idx].Green;
        p[2] = cmap->Colors[idx].Blue;
        p[3] = 255;
      }
    }
    return out;
  }
}

// Filled by position, so the order must match the members of PellmorIconsModule.
constexpr PellmorIconsModule kModule{kIconsModuleAbi, decodePNG, encodePNG, decodeGIFFirstFrame};

}  // namespace

}  // namespace launcher

// C linkage keeps the symbol name unmangled, so it can be looked up by its plain text.
extern "C" __attribute__((visibility("default"))) const PellmorIconsModule* pellmor_icons_module() {
  return &launcher::kModule;
}

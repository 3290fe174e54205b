#pragma once
// PNG and GIF coding (libpng, giflib) lives in a module of its own (icon_codec/, built as
// pellmor-icons.so): linked in, both libraries are mapped and relocated in every start, though only
// icon work (launcher items, desktop entries, themed icons) decodes or encodes a picture. The module
// is opened on the first decode or encode and reached through the one table below; icon_image.h's
// DecodePNG, EncodePNG and DecodeGIFFirstFrame forward to it.
#include <optional>
#include <string>
#include <string_view>

#include "common/expected.h"
#include "launcher/icon_image.h"

namespace launcher {

// Raised whenever the table or RGBAImage changes shape: a module of another build is refused.
inline constexpr unsigned kIconsModuleAbi = 1;
inline constexpr const char* kIconsModuleName = "pellmor-icons.so";

}  // namespace launcher

// What icon_image.h says of the functions of the same names.
struct PellmorIconsModule {
  unsigned abi;  // kIconsModuleAbi of the module's build
  std::optional<launcher::RGBAImage> (*decodePNG)(std::string_view bytes);
  std::string (*encodePNG)(const launcher::RGBAImage& img);
  std::optional<launcher::RGBAImage> (*decodeGIFFirstFrame)(std::string_view bytes);
};

// The module's one exported symbol. Test programs link the codec in, and the program then uses
// that copy instead of opening the module (a weak reference: null in the program itself).
extern "C" const PellmorIconsModule* pellmor_icons_module();

namespace launcher {

// The codec, the module opened on the first call (thread-safe, once); an error (in the user's
// words), said once on standard error, when the module is missing, does not load or is of another
// build.
[[nodiscard]] pellmor::Expected<const PellmorIconsModule*> IconCodec();

}  // namespace launcher

#pragma once
// Icons stored in Windows files, read by our own parser: icon groups of PE files (.exe, .dll,
// .icl) and .ico files. Images are PNG entries or device-independent bitmaps with their mask.
// Every offset is checked against the bytes given; the resource tree is walked only along its
// three fixed levels (type, name, language), so a directory pointing at itself cannot loop.
#include <cstdint>
#include <optional>
#include <string_view>

#include "launcher/icon_image.h"

namespace launcher {

[[nodiscard]] bool LooksLikePE(std::string_view file);
[[nodiscard]] bool LooksLikeICO(std::string_view file);
// The image of the index-th icon group (resource order) that suits the size best: the smallest
// at least that large, else the largest; more colours first on equal size.
[[nodiscard]] std::optional<RGBAImage> PEIconImage(std::string_view file, uint32_t index, uint32_t size);
// The same choice among the images of an .ico file.
[[nodiscard]] std::optional<RGBAImage> ICOImage(std::string_view file, uint32_t size);

}  // namespace launcher

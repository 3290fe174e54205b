#pragma once
// The front-end files carried inside the executable.
#include <span>
#include <string_view>

namespace shell {

struct Asset {
  std::string_view path;  // "/index.html", "/assets/index-abc.js", ...
  std::string_view data;
};

// Defined by the build's generated translation unit.
std::span<const Asset> EmbeddedAssets();

[[nodiscard]] const Asset* FindAsset(std::string_view path);
[[nodiscard]] std::string_view MimeTypeFor(std::string_view path);

}  // namespace shell

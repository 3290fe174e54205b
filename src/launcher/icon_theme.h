#pragma once
// Named icons in the freedesktop icon themes: the user's theme (gtk-icon-theme-name of the GTK 3
// settings) with the themes it inherits, then hicolor, then the pixmaps folders; searched in
// ~/.icons, $XDG_DATA_HOME/icons and each $XDG_DATA_DIRS/icons. Only PNG files are taken: no SVG
// renderer is among the program's libraries, and themes ship PNG sizes beside their SVGs.
#include <cstdint>
#include <string>

namespace launcher {

// The PNG file of the icon name closest to the size (directory distances as the freedesktop icon
// theme rules define them, the larger on a tie), or "" when none exists. A name holding a
// "/" or ".." finds nothing; a trailing ".png", ".svg" or ".xpm" is ignored.
[[nodiscard]] std::string FindThemeIcon(const std::string& name, uint32_t size);

}  // namespace launcher

#pragma once
// The desktop's shared MIME database (globs2 files) and its application associations
// (mimeapps.list, mimeinfo.cache), read directly: the same answers xdg-mime gives, without
// starting a program.
#include <string>

namespace platform {

// The type the database gives a file name by its extension ("" when none), the highest weight
// winning, the user's own database first on equal weight.
[[nodiscard]] std::string MimeTypeOfName(const std::string& fileName);
// Whether some application is associated with the type (a default, an added association, or a
// desktop entry that lists it).
[[nodiscard]] bool MimeTypeHasHandler(const std::string& type);

}  // namespace platform

#include "store/settings_normalize.h"

#include "common/text.h"

namespace store {

std::string NormalizeTheme(std::string_view theme) {
  const std::string t = pellmor::ToLowerAscii(pellmor::Trim(theme));
  // Older versions used other names for the same themes.
  if (t == "dark" || t == "ps" || t == "graphite") return "dark";
  if (t == "modern" || t == "shadcn") return "modern";
  if (t == "modern-dark" || t == "moderndark" || t == "shadcn-dark") return "modern-dark";
  return "light";
}

std::string NormalizeRdpLaunchMode(std::string_view mode) {
  const std::string m = pellmor::ToLowerAscii(pellmor::Trim(mode));
  if (m == "file" || m == "new" || m == "rdp") return "file";
  return "legacy";
}

}  // namespace store

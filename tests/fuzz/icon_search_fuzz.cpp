// The icon search of a launcher item walks a small tree of outside files: the program, the .ico,
// .dll and .exe files beside it, a desktop entry and its Icon= through an icon theme, and any
// icon location the item names. Whatever those files hold, the search ends and answers nothing
// or a PNG data URL.
//
// Input: parts separated by "|||": the icon location, then the bytes of app.exe, appres.dll,
// app.ico, app.desktop and the theme's icons/hicolor/48x48/apps/fuzz.png, in that order.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/icons.h"

namespace {

namespace fs = std::filesystem;

const fs::path& Root() {
  static const fs::path root = [] {
    fs::path p = fs::temp_directory_path() / ("icon_search_fuzz-" + std::to_string(::getpid()));
    fs::create_directories(p);
    return p;
  }();
  return root;
}

std::vector<std::string_view> Parts(std::string_view input) {
  std::vector<std::string_view> parts;
  while (parts.size() < 5) {
    size_t at = input.find("|||");
    if (at == std::string_view::npos) break;
    parts.push_back(input.substr(0, at));
    input.remove_prefix(at + 3);
  }
  parts.push_back(input);
  return parts;
}

void Check(const std::string& url) {
  if (!url.empty() && url.rfind("data:image/png;base64,", 0) != 0) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The theme search looks only at the tree of the input, never at the system's themes.
  const fs::path& root = Root();
  ::setenv("HOME", root.c_str(), 1);
  ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
  ::setenv("XDG_DATA_DIRS", (root / "data").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
  ::setenv("TMPDIR", root.c_str(), 1);
  std::atexit([] {
    std::error_code ec;
    fs::remove_all(Root(), ec);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const fs::path app = Root() / "app";
  static const fs::path files[] = {app / "app.exe", app / "appres.dll", app / "app.ico", app / "app.desktop",
                                   Root() / "data" / "icons" / "hicolor" / "48x48" / "apps" / "fuzz.png"};
  static const bool made = [] {
    for (const auto& f : files) fs::create_directories(f.parent_path());
    return true;
  }();
  (void)made;
  // Files the input does not give are gone: each run sees only its own tree.
  auto parts = Parts(input);
  for (size_t i = 0; i < std::size(files); ++i) {
    std::error_code ec;
    if (i + 1 < parts.size())
      std::ofstream(files[i], std::ios::binary).write(parts[i + 1].data(), std::streamsize(parts[i + 1].size()));
    else
      fs::remove(files[i], ec);
  }
  const std::string location = parts.size() > 1 ? std::string(parts[0]) : "";
  Check(launcher::FileIconDataURLEx(files[0].string(), location));
  if (parts.size() > 4) Check(launcher::FileIconDataURLEx(files[3].string(), ""));
  return 0;
}

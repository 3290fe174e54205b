#pragma once
// Folder listing for the page's own file dialog (runs without a native window).
#include <string>
#include <vector>

#include "common/expected.h"
#include "platform/files.h"
#include "shell/registry.h"

namespace shell {

struct FolderListing {
  std::string path;
  // "" at the top of what may be browsed.
  std::string parent;
  std::vector<platform::DirEntry> entries;
  // More entries than kFolderListLimit: the rest were left out.
  bool truncated = false;
};

inline constexpr size_t kFolderListLimit = 5000;

// Lists one folder: "" means home. Links are resolved first; unless the user typed the path,
// a folder outside home is refused. Hidden entries are left out; folders come first, by name.
[[nodiscard]] pellmor::Expected<FolderListing> ListFolder(const std::string& path, bool typed, const std::string& home);

// The bridge method ShellListFolder(path, typed): {path, parent, entries: [{name, dir}], truncated}.
[[nodiscard]] CallResult ListFolderCall(const nlohmann::json& args);

}  // namespace shell

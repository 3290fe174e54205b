#pragma once
// Import of the Rolan launcher's data file (Data.json): groups of programs whose paths may be
// relative to the file's drive (%rr%) or folder (%rp%).
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "common/expected.h"

namespace launcher {

struct RolanItem {
  std::string Name;
  std::string TargetPath;
  std::string IconLocation;
  std::string Arguments;
  int64_t Count = 0;
};

// One item to create: all fields final except the path and working folder, which are resolved
// beside the executable when saved.
struct RolanImportItem {
  std::string Group;
  std::string Title;
  std::string Path;
  std::string Args;
  std::string WorkDir;
  std::string IconLocation;
};

using RolanGroups = std::map<std::string, std::vector<RolanItem>>;

// Data files hold names and paths only; anything near this size is not one.
inline constexpr size_t kMaxRolanFileBytes = 64 << 20;

// An object of groups, each an array of entries (null reads as empty); keys match the field names
// in any letter case, others are ignored. Text that is not UTF-8 is read as GBK.
// "不是有效的 Rolan Data.json：<reason>"; an empty object: "文件中没有分组".
[[nodiscard]] pellmor::Expected<RolanGroups> ParseRolanDataJSON(std::string_view bytes);

struct RolanRoots {
  std::string Drive;   // mount point of the file system holding the file (its "drive")
  std::string Folder;  // the file's folder
};
// The path made absolute first (left as it is when that fails).
[[nodiscard]] RolanRoots RolanRootsFromDataFile(const std::string& path);
// Trimmed; "" stays "". %rr% %RR% %Rr% become the drive, %rp% %RP% %Rp% the folder (no other
// spellings); the Windows separator "\" becomes "/"; the result is cleaned.
[[nodiscard]] std::string ExpandRolanVars(std::string_view text, const std::string& drive, const std::string& folder);
// Entries with a target, group by group, in file order within a group.
[[nodiscard]] std::vector<RolanImportItem> BuildRolanImport(const RolanGroups& groups, const std::string& drive,
                                                            const std::string& folder);
// Reads (the system's error unchanged), parses and builds.
[[nodiscard]] pellmor::Expected<std::vector<RolanImportItem>> ReadRolanDataFile(const std::string& path);

}  // namespace launcher
